#pragma once
// Helpers shared by the framework's plug-ins: files written whole, desktop entries and permissions. Internal to
// the plug-ins.
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nimbra/fw/acl.hpp"
#include "nimbra/fw/app.hpp"
#include "nimbra/fw/result.hpp"

namespace nimbra::fw::plugins::detail {

// One line on standard error: "nimbra: " + text.
void log_line(const std::string& text);

// "read_text_file" -> "read-text-file".
std::string hyphenated(std::string_view command);

// "<plugin>:allow-<cmd>" for every command and "<plugin>:default" allowing `defaults`.
std::vector<Permission> command_permissions(const std::string& plugin, const std::vector<std::string>& commands,
                                            const std::vector<std::string>& defaults);

// Valid UTF-8 is kept; any other byte string is read as Latin-1 so that it can travel in JSON.
std::string to_utf8_lossless(std::string_view s);

// Creates `path` and its missing parents with `mode`.
Status make_dirs(const std::string& path, mode_t mode);

// Writes `data` beside `path`, flushes it, moves it over `path` and flushes the folder. `mode` applies to a new
// file; an existing file keeps its mode.
Status write_file_atomic(const std::string& path, std::string_view data, mode_t mode = 0644);
// The same inside an open folder: `name` is a plain name in it, `shown_path` names the file in errors.
Status write_file_atomic_at(int dir_fd, const std::string& name, const std::string& shown_path, std::string_view data,
                            mode_t mode);

// Reads a whole regular file of at most `max_bytes`. nullopt with *missing = true when it does not exist.
Result<std::string> read_file_capped(const std::string& path, size_t max_bytes, bool* missing = nullptr);

// The running executable (/proc/self/exe).
Result<std::string> self_exe();

// The Exec value of a desktop entry for `argv`, quoted per the desktop-entry rules; `field_code` (e.g. "%u") is
// appended unquoted when not empty. Refuses arguments with control characters or invalid UTF-8.
Result<std::string> desktop_exec(const std::vector<std::string>& argv, const std::string& field_code = "");
// A desktop-entry string value (backslash and line breaks escaped).
std::string desktop_string(const std::string& s);

// {"bytes": [..]} for raw bytes.
json bytes_json(std::string_view data);
// Reads {"bytes": [..]} or a bare array of integers 0..255; nullopt for anything else.
std::optional<std::string> bytes_from_json(const json& j);

}  // namespace nimbra::fw::plugins::detail
