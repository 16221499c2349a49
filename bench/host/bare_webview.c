/* The baseline of the start-up benchmark: a bare WebKitGTK window that serves the same UI
 * build from disk under the same private scheme, with nothing else.
 *   vanoku-bench-bare-webview <ui-build-dir> [--automation] */
#include <webkit2/webkit2.h>

/* The build directory and the single view are globals because the scheme handler and the
   automation callback are registered with NULL user data. */
static const char *root;
static WebKitWebView *view;

static void serve(WebKitURISchemeRequest *request, gpointer data) {
  /* g_uri_unescape_string gives NULL for a path it cannot unescape; the empty string then resolves
     to root itself, which is not a regular file, so index.html is served. */
  char *rel = g_uri_unescape_string(webkit_uri_scheme_request_get_path(request), NULL);
  char *file = g_build_filename(root, rel ? rel : "", NULL);
  if (!g_file_test(file, G_FILE_TEST_IS_REGULAR)) {
    g_free(file);
    file = g_build_filename(root, "index.html", NULL);
  }
  gchar *bytes = NULL;
  gsize size = 0;
  /* If even index.html cannot be read, the request ends with a not-found error rather than an
     empty body. */
  if (!g_file_get_contents(file, &bytes, &size, NULL)) {
    GError *error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  } else {
    /* Only four suffixes are typed; every other file goes out as application/octet-stream. */
    const char *type = g_str_has_suffix(file, ".js")     ? "text/javascript"
                       : g_str_has_suffix(file, ".css")  ? "text/css"
                       : g_str_has_suffix(file, ".html") ? "text/html"
                       : g_str_has_suffix(file, ".svg")  ? "image/svg+xml"
                                                         : "application/octet-stream";
    /* The stream takes ownership of bytes and frees them with g_free, so bytes is not freed here;
       the local stream reference is dropped once finish has taken its own. */
    GInputStream *stream = g_memory_input_stream_new_from_data(bytes, (gssize)size, g_free);
    webkit_uri_scheme_request_finish(request, stream, (gint64)size, type);
    g_object_unref(stream);
  }
  g_free(file);
  g_free(rel);
}

/* Automation sessions reuse the one existing view instead of opening a new window. */
static GtkWidget *on_create_web_view(WebKitAutomationSession *session, gpointer data) { return GTK_WIDGET(view); }

static void on_automation_started(WebKitWebContext *context, WebKitAutomationSession *session, gpointer data) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), NULL);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  /* gtk_init runs first so it can strip GTK's own options from argv; without a build directory the
     exit code is 2. */
  if (argc < 2) return 2;
  root = argv[1];
  gboolean automation = argc > 2 && g_str_equal(argv[2], "--automation");
  WebKitWebContext *context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "app", serve, NULL, NULL);
  WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
  /* Registering the scheme as secure and CORS-enabled lets its pages count as a secure origin and
     be the target of cross-origin requests. */
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), NULL);
  }
  /* is-controlled-by-automation is a construct-only property, so it has to be given to
     g_object_new rather than set afterwards. */
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation", automation, NULL));
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  /* Closing the window stops gtk_main, after which main returns 0. */
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(view, "app://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
