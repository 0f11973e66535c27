#pragma once
// The constants document "k.json", embedded in the program and read by name.
#include <initializer_list>
#include <string>

#include "nimbra/base/result.hpp"
#include "nimbra/fw/json.hpp"

namespace nimbra::host {

// The parsed document (null when the embedded text does not parse); parsed once, on first use.
const fw::json& k_json_init();
// The number found by following `path` from the entry's "value", or the message that names what is missing
// ("K.timerWin.heights.running is missing from k.json"). Start-up reads what it needs through this, so that a
// missing constant fails the start with that message.
base::Result<double, std::string> k_lookup(const char* name, std::initializer_list<const char*> path = {});
// The number at "value" of the entry; a missing or non-numeric entry ends the process naming the key.
double k_number(const char* name);
// The number found by following `path` from the entry's "value".
double k_number_at(const char* name, std::initializer_list<const char*> path);
// The embedded text, for code that hands the whole document on.
const char* k_json_text();

}  // namespace nimbra::host
