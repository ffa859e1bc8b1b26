// Run by tests/file_services_test.sh: under Xvfb and a private session bus of its own, on which
// no program is started on demand, so nothing here reaches the user's desktop.

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apps/desktop/shell/clipboard.h"
#include "apps/desktop/shell/file_services.h"
#include "apps/desktop/tests/file_manager1.h"

namespace mf {
namespace {

// A file manager on the session bus, answering ShowItems on a thread of its own.
class FakeFileManager {
 public:
  // Waits until the thread reports on the name, so a test cannot ask too early. By then context_
  // and loop_ are set as well, which the destructor relies on.
  explicit FakeFileManager(bool answer_with_error) : fail_(answer_with_error) {
    std::promise<bool> owned;
    auto ready = owned.get_future();
    thread_ = std::thread([this, &owned] { run(owned); });
    EXPECT_TRUE(ready.get()) << "the name was not acquired";
  }
  ~FakeFileManager() {
    // Quits from inside the loop's own context. The request is queued there, so it also works when
    // the thread has not yet entered g_main_loop_run; a direct quit before that would be lost.
    g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, loop_);
    thread_.join();
  }

  // Returns a copy, because the manager's thread may still append.
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void run(std::promise<bool>& owned) {
    context_ = g_main_context_new();
    // GDBus delivers an object's calls to the context that is thread-default when the object is
    // registered. Without this push they would go to the main context, which the test thread does
    // not run while it blocks inside show_items, and the call would time out.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kFileManager1Introspection, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeFileManager::on_call, nullptr, nullptr, {}};
    const guint object = g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                                           &vtable, this, nullptr, nullptr);
    // The name is requested after the object is registered, so whoever finds the name also finds
    // the object. With flag 4 a name already taken is refused at once instead of queued for.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.FileManager1", 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    // Stays 0 when the call fails, which the check below counts as not owned.
    guint32 result = 0;
    if (reply != nullptr) {
      g_variant_get(reply, "(u)", &result);
      g_variant_unref(reply);
    }
    owned.set_value(result == 1 /* primary owner */);
    g_main_loop_run(loop_);
    // The process-wide connection may outlive this object and would keep the name. Releasing it
    // leaves the bus without a file manager, as the test of the fallback needs.
    g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                "ReleaseName", g_variant_new("(s)", "org.freedesktop.FileManager1"), nullptr,
                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    g_dbus_connection_unregister_object(bus, object);
    g_dbus_node_info_unref(node);
    g_object_unref(bus);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeFileManager*>(data);
    GVariantIter* uris = nullptr;
    const gchar* startup = nullptr;
    // The iterator is allocated and must be freed; "&s" only borrows the string from `parameters`.
    g_variant_get(parameters, "(as&s)", &uris, &startup);
    std::string call = std::string(method) + " startup='" + startup + "'";
    const gchar* uri = nullptr;
    while (g_variant_iter_next(uris, "&s", &uri)) call += std::string(" ") + uri;
    g_variant_iter_free(uris);
    {
      // Recorded before the reply is sent, so the call is in the list once reveal_in_file_manager
      // returns.
      std::lock_guard lock(self->mutex_);
      self->calls_.push_back(call);
    }
    if (self->fail_) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "cannot show");
    } else {
      // A null value is an empty reply, which is all the caller needs for success.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  // Set before the thread starts and not changed later, so it is read without the lock.
  bool fail_;
  // Started in the constructor's body, when the members declared below are already initialised;
  // the initialiser list would start it before them.
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  // Guards calls_, which the manager's thread fills and the test reads.
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

class RevealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test's body from running, so the calls cannot reach a real file
    // manager on the user's own bus.
    if (std::getenv("MF_PRIVATE_SESSION_BUS") == nullptr) GTEST_SKIP() << "needs the private bus of its script";
  }
  // Records the folders the fallback opens.
  UriLauncher recording_opener(std::expected<void, std::string> answer = {}) {
    // `answer` is copied into the opener, but `opened` is reached through the fixture, which must
    // outlive it.
    return [this, answer](const std::string& uri) {
      opened.push_back(uri);
      return answer;
    };
  }
  std::vector<std::string> opened;
};

TEST_F(RevealTest, AsksTheFileManagerOnTheSessionBus) {
  FakeFileManager manager(false);
  auto revealed = reveal_in_file_manager("/vault/사진 폴더/x y.png", recording_opener());
  EXPECT_TRUE(revealed) << revealed.error();
  // Each UTF-8 byte outside ASCII is escaped, so one Korean syllable becomes three groups (the
  // first is %EC%82%AC); a space becomes %20 and slashes stay.
  EXPECT_THAT(manager.calls(), ::testing::ElementsAre(
                                   "ShowItems startup='' file:///vault/%EC%82%AC%EC%A7%84%20%ED%8F%B4%EB%8D%94/x%20y.png"));
  EXPECT_THAT(opened, ::testing::IsEmpty());
}

TEST_F(RevealTest, OpensTheFolderWhenNoFileManagerAnswers) {
  // No manager is created here, so the name has no owner and the bus call fails.
  auto revealed = reveal_in_file_manager("/vault/docs/a b.pdf", recording_opener());
  EXPECT_TRUE(revealed) << revealed.error();
  EXPECT_THAT(opened, ::testing::ElementsAre("file:///vault/docs"));
  // The folder opener's failure is the answer.
  opened.clear();
  EXPECT_EQ(reveal_in_file_manager("/vault/x.pdf", recording_opener(std::unexpected("no program"))).error(),
            "no program");
  EXPECT_THAT(opened, ::testing::ElementsAre("file:///vault"));
}

TEST_F(RevealTest, OpensTheFolderWhenTheFileManagerRefuses) {
  FakeFileManager manager(true);
  EXPECT_TRUE(reveal_in_file_manager("/vault/x.pdf", recording_opener()));
  // The refused call was still received; the error reply, not silence, leads to the folder.
  EXPECT_THAT(manager.calls(), ::testing::ElementsAre("ShowItems startup='' file:///vault/x.pdf"));
  EXPECT_THAT(opened, ::testing::ElementsAre("file:///vault"));
}

TEST_F(RevealTest, TheTopFolderHasNoParent) {
  // A working manager is present, so the empty list below proves that it was not asked.
  FakeFileManager manager(false);
  EXPECT_EQ(reveal_in_file_manager("/", recording_opener()).error(), "Path doesn't have a parent: /");
  EXPECT_THAT(manager.calls(), ::testing::IsEmpty());
  EXPECT_THAT(opened, ::testing::IsEmpty());
}

TEST(ClipboardTest, OneFileAsAUriListAndAsGnomeCopiedFiles) {
  // gtk_init_check reports a missing display by returning false, where gtk_init would end the
  // program.
  if (std::getenv("MF_PRIVATE_SESSION_BUS") == nullptr || !gtk_init_check(nullptr, nullptr)) {
    GTEST_SKIP() << "needs the display of its script";
  }
  const std::string path = "/vault/첨부/a b#1.pdf";
  // "#" must become %23, or the rest of the name would be read as a fragment.
  const std::string uri = "file:///vault/%EC%B2%A8%EB%B6%80/a%20b%231.pdf";
  const ClipboardFileTexts texts = clipboard_file_texts(path);
  EXPECT_EQ(texts.uri_list, uri + "\r\n");
  EXPECT_EQ(texts.gnome_copied_files, "copy\n" + uri);

  ASSERT_TRUE(put_file_on_gtk_clipboard(path));
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  auto read = [&](const char* target) {
    GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern(target, FALSE));
    // A target that is not offered gives null; the marker turns that into a failed comparison.
    if (data == nullptr) return std::string("<none>");
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
    std::string text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    gtk_selection_data_free(data);
    return text;
  };
  EXPECT_EQ(read("text/uri-list"), uri + "\r\n");
  EXPECT_EQ(read("x-special/gnome-copied-files"), "copy\n" + uri);
  // GTK parses the URI list itself here, as a pasting program would: the CR LF must vanish and
  // exactly one entry remain before the closing null.
  gchar** uris = gtk_clipboard_wait_for_uris(clipboard);
  ASSERT_NE(uris, nullptr);
  EXPECT_EQ(std::string(uris[0]), uri);
  EXPECT_EQ(uris[1], nullptr);
  g_strfreev(uris);
  // A second file replaces the first.
  ASSERT_TRUE(put_file_on_gtk_clipboard("/vault/b.png"));
  EXPECT_EQ(read("text/uri-list"), "file:///vault/b.png\r\n");
}

}  // namespace
}  // namespace mf
