// The floor for start-up and memory: a bare WebKitGTK program that serves one page from a custom scheme, loads it,
// says "loaded" on standard output and quits (with --stay it keeps running until it is ended, for the memory case;
// --size WxH gives its window the size of the window it is measured against, 800x600 by default).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

#include "nimbra/fw/gtk/painting.hpp"
#include "nimbra/fw/gtk/script_heap.hpp"
#include "page.hpp"

namespace {

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kBenchPage, std::strlen(kBenchPage), nullptr);
  webkit_uri_scheme_request_finish(request, stream, std::strlen(kBenchPage), "text/html");
  g_object_unref(stream);
}

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer stay) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::fputs("loaded\n", stdout);
  std::fflush(stdout);
  if (!GPOINTER_TO_INT(stay)) gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  bool stay = false;
  int width = 800, height = 600;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--stay") == 0) {
      stay = true;
    } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc &&
               std::sscanf(argv[i + 1], "%dx%d", &width, &height) == 2 && width > 0 && height > 0) {
      ++i;
    } else {
      std::fprintf(stderr, "bench_gtk_minimal: unknown argument %s (usage: [--stay] [--size WxH])\n", argv[i]);
      return 2;
    }
  }
  // Paints and collects as the program does on this machine, so that the floor is measured under the same choices.
  nimbra::fw::gtk::choose_web_painting();
  nimbra::fw::gtk::choose_script_collection();
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("bench_gtk_minimal: no X display\n", stderr);
    return 1;
  }
  WebKitWebContext* context = webkit_web_context_get_default();
  // The program's web context shows local pages only and takes the cache model for that; so does the floor.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bench");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), GINT_TO_POINTER(stay));
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
  gtk_main();
  return 0;
}
