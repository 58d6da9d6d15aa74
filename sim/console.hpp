#pragma once
// Notes on standard error and the file of received frames.

#include <fstream>
#include <string>
#include <string_view>

namespace morva::sim {

// Printable ASCII as it is (a backslash doubled), every other byte as \xHH, so one frame is
// one line and the bytes can be told apart exactly.
std::string escapeBytes(std::string_view bytes);

// For notes: only control bytes as \xHH; backslashes and UTF-8 text as they are.
std::string printable(std::string_view bytes);

// One line "sim: TEXT" on standard error, written in one call.
void note(std::string_view text);

// The --log file: every received frame (its 0x00 included), escaped, one a line.
class FrameLog {
  public:
    // False with errorText filled when the file cannot be opened for appending.
    bool open(const std::string& path, std::string& errorText);
    void record(std::string_view frame);

  private:
    std::ofstream file_;
};

}  // namespace morva::sim
