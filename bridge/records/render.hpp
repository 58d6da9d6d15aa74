#pragma once

#include "bridge/records/records.hpp"

#include <string>

namespace morva::records {

// The envelope as the "Unmarshaled JSON: " log line shows it:
// {Purchase 0 map[amount:100 discount:0]}
std::string render(const jsonEntity& envelope);

}  // namespace morva::records
