/*
 * Shows GTK's native file choosers and message boxes and hands the user's answer back as JSON
 * through a callback. Each request builds a dialog, puts the callback in a small heap-allocated
 * job, connects that job to the dialog's "response" signal and returns while the dialog is still
 * open. The response handler later takes the job back, disposes of the dialog and only then calls
 * the callback. The provider object keeps no state, so everything a pending dialog needs travels
 * in its job.
 */
#include "nimbra/fw/gtk/dialogs.hpp"

#include <gtk/gtk.h>

namespace nimbra::fw::gtk {

namespace {

using plugins::DialogProvider;
using plugins::FileDialogOptions;
using plugins::MessageDialogOptions;
using plugins::MessageKind;

// The dialog's parent: the window the user is working in.
GtkWindow* active_window() {
  // The caller owns the list but not the windows in it, so only the list is freed. With no active
  // window the result is null and the dialog gets no parent.
  GList* all = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* l = all; l; l = l->next)
    if (gtk_window_is_active(GTK_WINDOW(l->data))) found = GTK_WINDOW(l->data);
  g_list_free(all);
  return found;
}

struct FileJob {
  DialogProvider::Done done;
  bool multiple;
};

// Takes ownership of the job, so it must run only once per dialog. Cancelling or closing the
// dialog answers null.
void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<FileJob> job(static_cast<FileJob*>(data));
  json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    json list = json::array();
    for (GSList* f = files; f; f = f->next) {
      // The name is copied before GTK's string is freed.
      list.push_back(std::string(static_cast<char*>(f->data)));
      g_free(f->data);
    }
    g_slist_free(files);
    // With `multiple` set, even a single choice is answered as an array; otherwise the answer is a
    // plain string.
    if (!list.empty()) answer = job->multiple ? list : list[0];
  }
  g_object_unref(dialog);
  job->done(answer);
}

void run_file_dialog(const FileDialogOptions& o, GtkFileChooserAction action, DialogProvider::Done done) {
  const char* accept = action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open";
  GtkFileChooserNative* d =
      gtk_file_chooser_native_new(o.title.empty() ? nullptr : o.title.c_str(), active_window(), action, accept, "_Cancel");
  GtkFileChooser* fc = GTK_FILE_CHOOSER(d);
  gtk_file_chooser_set_select_multiple(fc, o.multiple);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  if (o.default_path) {
    // A bare name such as "report.txt" only fills in the name field when saving. It is tested
    // first, so a folder of that name in the working directory does not change the outcome.
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE && o.default_path->find('/') == std::string::npos)
      gtk_file_chooser_set_current_name(fc, o.default_path->c_str());
    else if (g_file_test(o.default_path->c_str(), G_FILE_TEST_IS_DIR))
      gtk_file_chooser_set_current_folder(fc, o.default_path->c_str());
    else
      gtk_file_chooser_set_filename(fc, o.default_path->c_str());
  }
  for (const auto& f : o.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    // Extensions come without a dot: "png" becomes the pattern "*.png".
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(fc, filter);
  }
  // `multiple` is copied because the options are only borrowed for this call, which returns before
  // the user answers.
  auto* job = new FileJob{std::move(done), o.multiple};
  g_signal_connect(d, "response", G_CALLBACK(on_file_response), job);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(d), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
}

struct MessageJob {
  DialogProvider::Done done;
  bool boolean;
};

// Any response but Yes or OK, closing the box included, counts as false.
void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<MessageJob> job(static_cast<MessageJob*>(data));
  bool yes = response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  job->done(job->boolean ? json(yes) : json(nullptr));
}

class GtkDialogs : public DialogProvider {
 public:
  void open(const FileDialogOptions& o, Done done) override {
    run_file_dialog(o, o.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
                    std::move(done));
  }
  void save(const FileDialogOptions& o, Done done) override {
    run_file_dialog(o, GTK_FILE_CHOOSER_ACTION_SAVE, std::move(done));
  }
  void message(const MessageDialogOptions& o, Done done) override {
    // The level outranks the kind for the icon only: an Ask at level "warning" shows the warning
    // icon but keeps its Yes and No buttons.
    GtkMessageType type = o.level == "error" ? GTK_MESSAGE_ERROR : o.level == "warning" ? GTK_MESSAGE_WARNING
                          : o.kind == MessageKind::Message ? GTK_MESSAGE_INFO
                                                           : GTK_MESSAGE_QUESTION;
    GtkButtonsType buttons = o.kind == MessageKind::Ask       ? GTK_BUTTONS_YES_NO
                             : o.kind == MessageKind::Confirm ? GTK_BUTTONS_OK_CANCEL
                                                              : GTK_BUTTONS_OK;
    // The text is shown as plain text, never as markup.
    GtkWidget* d = gtk_message_dialog_new(active_window(), GTK_DIALOG_MODAL, type, buttons, "%s", o.message.c_str());
    if (!o.title.empty()) gtk_window_set_title(GTK_WINDOW(d), o.title.c_str());
    // A plain Message has nothing to decide, so it answers null instead of a boolean.
    auto* job = new MessageJob{std::move(done), o.kind != MessageKind::Message};
    g_signal_connect(d, "response", G_CALLBACK(on_message_response), job);
    gtk_widget_show(d);
  }
};

}  // namespace

std::shared_ptr<plugins::DialogProvider> gtk_dialog_provider() { return std::make_shared<GtkDialogs>(); }

}  // namespace nimbra::fw::gtk
