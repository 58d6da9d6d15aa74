#pragma once
// The serial port settings record: which port the terminal is on.

#include <string>

namespace morva::link::serial {

// Filled in once by DetectDevice, before any other task exists; read by identification and
// by the link reader.
struct SerialPortSettings {
    std::string portName;  // "COM5"
};

}  // namespace morva::link::serial
