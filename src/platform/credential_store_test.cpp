/*
 * Checks the wording of credential errors, the in-memory store and the Secret Service store. The
 * first two are tested directly in this process. For the third, two parent tests build a
 * throw-away environment and start this same executable again, under a private session bus or with
 * an unusable bus address. A mode in the environment decides which check function the child
 * registers as a test, and the parent's filter selects it by that name. The parent then wants both
 * exit code 0 and the mark file, as each catches a failure the other misses.
 */
#include "platform/credential_store.h"
#include "base/testing.h"

#include <gtest/gtest.h>

#include <libsecret/secret.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace rv {
namespace {

namespace fs = std::filesystem;

using Err = CredentialError;

// ---- Error texts and the in-memory store -----------------------------------

TEST(CredentialError, Texts) {
    // The texts are compared in full, so a change of wording or punctuation in text() must be made
    // here too. The Ambiguous case hands over its list of names already quoted.
    const std::vector<std::pair<Err, std::string>> cases = {
        {{Err::PlatformFailure{"boom"}}, "Platform secure storage failure: boom"},
        {{Err::NoStorageAccess{"no bus"}}, "Couldn't access platform secure storage: no bus"},
        {{Err::NoEntry{}}, "No matching entry found in secure storage"},
        {{Err::BadEncoding{}}, "Data is not UTF-8 encoded"},
        {{Err::TooLong{"account", 512}}, "Attribute 'account' is longer than platform limit of 512 chars"},
        {{Err::Invalid{"account", "contains a NUL character"}}, "Attribute account is invalid: contains a NUL character"},
        {{Err::Ambiguous{2, "\"a\", \"b\""}}, "Entry is matched by 2 credentials: \"a\", \"b\""},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.text(), text);
}

TEST(MemoryCredentialStore, StoresReplacesAndRemovesPerServiceAndAccount) {
    MemoryCredentialStore store;
    EXPECT_TRUE(store.check_entry("ravlo", "news"));
    EXPECT_TRUE(store.get("ravlo", "news").error().is_no_entry());

    ASSERT_TRUE(store.set("ravlo", "news", "one"));
    // A second set for the same pair overwrites. With the next line that makes three calls but two
    // distinct pairs, hence the size of 2 below.
    ASSERT_TRUE(store.set("ravlo", "news", "two"));
    ASSERT_TRUE(store.set("other", "news", "three"));
    EXPECT_EQ(store.get("ravlo", "news").value(), "two");
    EXPECT_EQ(store.get("other", "news").value(), "three");
    EXPECT_EQ(store.size(), 2u);

    ASSERT_TRUE(store.remove("ravlo", "news"));
    EXPECT_TRUE(store.get("ravlo", "news").error().is_no_entry());
    // Removing an absent entry is reported as NoEntry rather than passed over as success.
    EXPECT_TRUE(store.remove("ravlo", "news").error().is_no_entry());
    EXPECT_EQ(store.get("other", "news").value(), "three");
}

TEST(MemoryCredentialStore, UnreachableStoreRefusesEverything) {
    MemoryCredentialStore store;
    ASSERT_TRUE(store.set("ravlo", "news", "pw"));
    store.set_unreachable(true);
    // The list holds its own copies of the errors, so they outlive the temporary results they came
    // from. The refused set and remove must also leave the data alone: "pw" is still there once
    // the store is reachable again.
    for (const auto& error : {store.check_entry("ravlo", "news").error(), store.get("ravlo", "news").error(),
                              store.set("ravlo", "news", "x").error(), store.remove("ravlo", "news").error()}) {
        EXPECT_TRUE(std::holds_alternative<Err::NoStorageAccess>(error.kind)) << error.text();
    }
    store.set_unreachable(false);
    EXPECT_EQ(store.get("ravlo", "news").value(), "pw");
}

TEST(CredentialStoreAttributes, RefusesNamesTheBusCannotCarry) {
    EXPECT_TRUE(credential_store::check_attributes("ravlo", "news.example.org"));
    EXPECT_TRUE(credential_store::check_attributes("ravlo", "Ünïcode server"));
    // The explicit length of 3 matters: built from the bare literal, the string would end at the
    // NUL and be the valid name "a".
    EXPECT_EQ(credential_store::check_attributes("ravlo", std::string("a\0b", 3)).error(),
              (Err{Err::Invalid{"account", "contains a NUL character"}}));
    EXPECT_EQ(credential_store::check_attributes("ravlo", "bad\xff").error(),
              (Err{Err::Invalid{"account", "not UTF-8 text"}}));
    // 0xC3 begins a two-byte UTF-8 sequence, so on its own it is cut short. The error names the
    // attribute at fault, here the service.
    EXPECT_EQ(credential_store::check_attributes("\xc3", "news").error(),
              (Err{Err::Invalid{"service", "not UTF-8 text"}}));
    MemoryCredentialStore store;
    // The in-memory store refuses the same bad names as check_attributes, so code tested against
    // it meets these errors too. A bad password is a different error, BadEncoding, from a bad
    // name.
    EXPECT_FALSE(store.set("ravlo", std::string("a\0b", 3), "pw"));
    EXPECT_EQ(store.set("ravlo", "news", "bad\xff").error(), Err{Err::BadEncoding{}});
}

// ---- The Secret Service, in child processes -------------------------------
//
// The real store is tried in a child process of this test program, so that
// the session bus it talks to is a private one and this process never
// connects to the user's own keyring. The child finds its checks through
// RV_CREDENTIAL_CHILD and marks the file RV_CREDENTIAL_MARK when it got to
// the end, so a child that ran no check cannot pass.

using testing::TempDir;

// Must be the last call of a check function. A failed ASSERT there returns early and leaves no
// mark, while a failed EXPECT still reaches this point and shows up in the exit code instead.
void mark_done() {
    const char* mark = std::getenv("RV_CREDENTIAL_MARK");
    ASSERT_NE(mark, nullptr);
    std::ofstream(mark) << "done\n";
}

// Stores an item with our attributes without going through the store's
// checks, as another program could.
void store_raw(std::string_view account, std::string_view bytes, bool replace) {
    // The table has no destroy functions, so it merely borrows its keys and values. The account is
    // copied because a string_view need not end in a NUL; the copy has to live until the table is
    // released.
    GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
    std::string acc(account);
    g_hash_table_insert(attrs, const_cast<char*>("service"), const_cast<char*>("ravlo"));
    g_hash_table_insert(attrs, const_cast<char*>("account"), acc.data());
    static const SecretSchema schema = {
        "ravlo.Password",
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    GError* error = nullptr;
    SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
    // Storing through the password call replaces an item with equal attributes. Creating the item
    // directly with SECRET_ITEM_CREATE_NONE adds another beside it, which is how two items for one
    // entry come about.
    if (replace) {
        secret_password_storev_binary_sync(&schema, attrs, SECRET_COLLECTION_DEFAULT, "raw", value, nullptr, &error);
    } else {
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        SecretCollection* collection =
            service ? secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                                       nullptr, &error)
                    : nullptr;
        if (service) g_object_unref(service);
        if (collection) {
            SecretItem* item = secret_item_create_sync(collection, &schema, attrs, "duplicate", value,
                                                       SECRET_ITEM_CREATE_NONE, nullptr, &error);
            if (item) g_object_unref(item);
            g_object_unref(collection);
        }
    }
    secret_value_unref(value);
    g_hash_table_unref(attrs);
    // An ASSERT in a helper leaves just the helper: the calling check function records the failure
    // but carries on.
    ASSERT_EQ(error, nullptr) << error->message;
}

void keyring_checks() {
    SecretServiceStore store;
    // A missing entry is no obstacle for check_entry: it succeeds on the fresh keyring, where get
    // reports NoEntry.
    ASSERT_TRUE(store.check_entry("ravlo", "news"));
    EXPECT_TRUE(store.get("ravlo", "news").error().is_no_entry());

    // Text outside the Basic Multilingual Plane and a NUL come back unchanged.
    const std::string password = std::string("p\xc3\xa4ss \xf0\x9f\x94\x91 w\0rd", 14);
    // The password was built with an explicit length so that its NUL does not end it. A store that
    // passed it on as a C string would return just the part before the NUL and fail the comparison
    // below.
    ASSERT_TRUE(store.set("ravlo", "news", password)) << store.set("ravlo", "news", password).error().text();
    EXPECT_EQ(store.get("ravlo", "news").value(), password);

    ASSERT_TRUE(store.set("ravlo", "news", "second"));
    EXPECT_EQ(store.get("ravlo", "news").value(), "second");
    ASSERT_TRUE(store.set("ravlo", "other server", "third"));
    ASSERT_TRUE(store.set("elsewhere", "news", "fourth"));
    // Neither a different account nor a different service may disturb this entry; both attributes
    // together form the key.
    EXPECT_EQ(store.get("ravlo", "news").value(), "second");
    EXPECT_EQ(store.get("ravlo", "other server").value(), "third");
    EXPECT_EQ(store.get("elsewhere", "news").value(), "fourth");

    ASSERT_TRUE(store.remove("ravlo", "news"));
    EXPECT_TRUE(store.get("ravlo", "news").error().is_no_entry());
    EXPECT_TRUE(store.remove("ravlo", "news").error().is_no_entry());
    EXPECT_EQ(store.get("ravlo", "other server").value(), "third");

    // A secret that is not text, stored by someone else.
    store_raw("binary", "\xff\xfe", true);
    // The bytes 0xFF 0xFE can't occur in UTF-8, so get has to report them instead of handing out
    // damaged text.
    EXPECT_EQ(store.get("ravlo", "binary").error(), Err{Err::BadEncoding{}});

    // Two items answering to one entry.
    store_raw("twice", "a", true);
    // The order matters: the replacing call leaves one item, then the adding call makes two.
    // Swapped, the replacing call would come last and could overwrite the item just added.
    store_raw("twice", "b", false);
    auto twice = store.get("ravlo", "twice");
    ASSERT_FALSE(twice);
    ASSERT_TRUE(std::holds_alternative<Err::Ambiguous>(twice.error().kind)) << twice.error().text();
    EXPECT_EQ(std::get<Err::Ambiguous>(twice.error().kind).count, 2u);
    // Removing clears every item of the entry.
    ASSERT_TRUE(store.remove("ravlo", "twice"));
    EXPECT_TRUE(store.get("ravlo", "twice").error().is_no_entry());
    mark_done();
}

void no_bus_checks() {
    SecretServiceStore store;
    auto entry = store.check_entry("ravlo", "news");
    ASSERT_FALSE(entry);
    EXPECT_TRUE(std::holds_alternative<Err::NoStorageAccess>(entry.error().kind)) << entry.error().text();
    EXPECT_TRUE(entry.error().text().starts_with("Couldn't access platform secure storage: ")) << entry.error().text();
    auto set = store.set("ravlo", "news", "pw");
    ASSERT_FALSE(set);
    EXPECT_TRUE(std::holds_alternative<Err::NoStorageAccess>(set.error().kind)) << set.error().text();
    auto got = store.get("ravlo", "news");
    ASSERT_FALSE(got);
    // A store that can't be reached must not look like one without the password, or a caller could
    // take the password for never saved.
    EXPECT_FALSE(got.error().is_no_entry());
    mark_done();
}

// Lets a plain function run as a test registered at run time. GoogleTest deletes the object made
// by the factory after the test.
class ChildCheck : public ::testing::Test {
public:
    explicit ChildCheck(void (*body)()) : body_(body) {}
    void TestBody() override { body_(); }

private:
    void (*body_)();
};

// Registers the child's checks only inside the child.
const bool child_registered = [] {
    // Runs during static initialization, since tests have to be registered before RUN_ALL_TESTS
    // starts. In an ordinary run the variable is unset and the child's tests don't appear.
    const char* mode = std::getenv("RV_CREDENTIAL_CHILD");
    if (mode == nullptr) return false;
    // A mode other than "keyring" selects the bus-less checks. The factory captures the function
    // pointer by value because it is called long after this initializer has returned.
    void (*body)() = std::string_view(mode) == "keyring" ? keyring_checks : no_bus_checks;
    ::testing::RegisterTest("CredentialChild", mode, nullptr, nullptr, __FILE__, __LINE__,
                            [body]() -> ::testing::Test* { return new ChildCheck(body); });
    return true;
}();

// Runs argv with this environment plus the changes (an empty value unsets);
// gives the exit code, or -1 when it could not run or did not exit.
int run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& changes) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view kv(*e);
        // Splits at the first "=", so "A=b=c" gives the name "A" and the value "b=c".
        const auto eq = kv.find('=');
        if (eq != std::string_view::npos) env[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
    }
    for (const auto& [k, v] : changes) {
        if (v.empty()) env.erase(k);
        else env[k] = v;
    }
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    // The pointers are taken after the last string was added. Taken earlier, they would dangle as
    // soon as the vector grew and moved its strings.
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& s : args) argp.push_back(s.data());
    argp.push_back(nullptr);

    pid_t pid = 0;
    if (posix_spawnp(&pid, argp[0], nullptr, nullptr, argp.data(), envp.data()) != 0) return -1;
    int status = 0;
    // A signal handled by this process can interrupt the wait; trying again keeps the child from
    // being left unreaped.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The child's environment: its own home and runtime folders, so that the
// keyring it creates is a throw-away one, and no display to autolaunch a bus.
std::map<std::string, std::string> child_env(const TempDir& dir, const std::string& mode) {
    fs::create_directories(dir.path() / "home");
    fs::create_directories(dir.path() / "run");
    // The runtime folder is meant to be accessible to its owner alone, so its mode is set
    // explicitly rather than left to the umask.
    fs::permissions(dir.path() / "run", fs::perms::owner_all);
    // GLib and libsecret keep one-time allocations of their types and proxies
    // until the process ends; a sanitizer build must not count those.
    std::ofstream(dir.path() / "lsan.supp") << "leak:libglib-2.0.so\nleak:libgio-2.0.so\nleak:libgobject-2.0.so\n"
                                               "leak:libsecret-1.so\n";
    // The empty values make run() drop those variables. Without GTEST_OUTPUT the child doesn't
    // write its report over the one requested from the parent. The suppressions matter because a
    // reported leak would change the child's exit code.
    return {
        {"LSAN_OPTIONS", "suppressions=" + (dir.path() / "lsan.supp").string() + ":print_suppressions=0"},
        {"RV_CREDENTIAL_CHILD", mode},
        {"RV_CREDENTIAL_MARK", (dir.path() / "done").string()},
        {"HOME", (dir.path() / "home").string()},
        {"XDG_DATA_HOME", (dir.path() / "home" / "data").string()},
        {"XDG_CONFIG_HOME", (dir.path() / "home" / "config").string()},
        {"XDG_CACHE_HOME", (dir.path() / "home" / "cache").string()},
        {"XDG_RUNTIME_DIR", (dir.path() / "run").string()},
        {"DISPLAY", ""},
        {"WAYLAND_DISPLAY", ""},
        {"GTEST_OUTPUT", ""},
    };
}

TEST(SecretServiceStore, WorksWithARealKeyringInAPrivateSession) {
    if (std::getenv("RV_CREDENTIAL_CHILD") != nullptr) GTEST_SKIP() << "inside a child";
    TempDir dir;
    // Resolved here in the parent, because in the shell the same link would name the shell.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // The daemon reads the unlock password from standard input. The argument after the script
    // becomes $0, which spares quoting the path inside it. With exec the test program takes the
    // shell's place, so its exit code is the one that comes back.
    const std::string script =
        "echo '' | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 3; "
        "exec \"$0\" --gtest_filter=CredentialChild.keyring";
    const int code =
        run({"dbus-run-session", "--", "sh", "-c", script, self}, child_env(dir, "keyring"));
    // 127 or 3: dbus-run-session or gnome-keyring-daemon is missing
    // (scripts/setup --with-tests installs them).
    EXPECT_EQ(code, 0) << "the child's output above tells what failed";
    EXPECT_TRUE(fs::exists(dir.path() / "done")) << "the child ran no keyring check";
}

TEST(SecretServiceStore, WithoutASessionBusNothingCanBeStored) {
    if (std::getenv("RV_CREDENTIAL_CHILD") != nullptr) GTEST_SKIP() << "inside a child";
    TempDir dir;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    auto env = child_env(dir, "nobus");
    // The address is set to a dead socket rather than unset, since without one GLib would look for
    // a bus elsewhere. Connecting then fails in a predictable way.
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (dir.path() / "no-such-bus").string();
    const int code = run({self, "--gtest_filter=CredentialChild.nobus"}, env);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(fs::exists(dir.path() / "done")) << "the child ran no check";
}

}  // namespace
}  // namespace rv
