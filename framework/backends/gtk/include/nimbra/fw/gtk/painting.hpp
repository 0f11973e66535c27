#pragma once
// How the web views paint on this machine: a library of its own, so that the benchmarks' bare WebKitGTK program
// makes the same choice as the program it is the floor of.
#include <string>

namespace nimbra::fw::gtk {

// Whether a GPU can serve the web views' drawing: true when the folder of DRM devices holds a render node
// ("renderD*"). Without one, GL in the web process is the software rasterizer.
bool has_render_node(const std::string& dri_dir = "/dev/dri");

// Chooses how the web views paint, before anything starts a thread or a web process (the web processes inherit it
// through the environment): without a render node, painting on the CPU instead of through software GL, which
// costs several times as much per frame. A choice already in the environment is kept.
void choose_web_painting(const std::string& dri_dir = "/dev/dri");

}  // namespace nimbra::fw::gtk
