#pragma once
// What the benchmarks' bare WebKitGTK programs share: the command line (one address) and one
// window of the program's size around their web view; the program ends with the window.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

// The address the program was given; null, after the usage line, when it was not given alone.
inline const char* bare_address(int& argc, char**& argv, const char* name) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <url>\n", name);
    return nullptr;
  }
  return argv[1];
}

inline int run_bare_window(const char* name, GtkWidget* view, const char* address) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), name);
  gtk_window_set_default_size(GTK_WINDOW(window), 1000, 720);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
