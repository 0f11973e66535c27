#pragma once
// Texts that pages hand to the desktop: window titles, the tray tooltip, notification texts, jump-list and menu
// labels. The desktop's interfaces take them as C strings, where a NUL would end the text early while the call
// still answers success, so a text that holds one is refused; and each kind is cut to a length that its place on
// the screen can show, so that no page makes the desktop store or draw megabytes (a launcher entry, a title bar).
// Lengths count characters (Unicode scalar values of the UTF-8 text), and a cut never splits one.
#include <cstddef>
#include <string>
#include <string_view>

namespace nimbra::base {

inline constexpr std::size_t kMaxWindowTitleChars = 256;
inline constexpr std::size_t kMaxTooltipChars = 128;
inline constexpr std::size_t kMaxNotificationTitleChars = 256;
inline constexpr std::size_t kMaxNotificationBodyChars = 2048;
inline constexpr std::size_t kMaxMenuLabelChars = 200;  // jump-list titles and menu labels

// Why the text cannot go to the desktop ("holds a NUL character"), or empty when it can.
std::string desktop_text_fault(std::string_view text);

// The text cut after its first `max_chars` characters.
std::string cut_to_chars(std::string_view text, std::size_t max_chars);

}  // namespace nimbra::base
