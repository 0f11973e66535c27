#pragma once
// How the web processes collect their script heap: with the painting choice, a library of its own, so that the
// benchmarks' bare WebKitGTK program runs under the same choice as the program it is the floor of.

namespace nimbra::fw::gtk {

// Chooses, before anything starts a web process (they inherit it through the environment), that every collection
// of a page's script heap is a full one. A page that replaces its rows and its data snapshots every few moments
// keeps each alive just long enough to outlive a young-generation collection: they die old, where only a full
// collection frees them and the native memory they hold (detached elements, their styles), and the collector does
// not count that native memory towards its next full collection, so it piles up while the user works. Collecting
// in full each time frees it at the next collection; list switches and completions were measured no slower. A
// choice already in the environment is kept.
void choose_script_collection();

}  // namespace nimbra::fw::gtk
