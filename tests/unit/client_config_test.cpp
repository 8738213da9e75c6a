// Which client configurations name a server, read as libpulse reads them, from files the test
// writes in a folder of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/linux/audio/client_config.h"

namespace {

namespace fs = std::filesystem;

class ClientConfigTest : public testing::Test {
  protected:
    // Nothing from the account running the test may decide a result, so HOME is moved into the
    // folder and both PULSE variables are cleared before each test. Values a test sets stay in the
    // process afterwards; the next SetUp replaces or clears them.
    void SetUp() override {
        // An array rather than a pointer to a literal, because mkdtemp writes the chosen name over
        // the X's in place.
        char pattern[] = "/tmp/quorvel-client-config-XXXXXX";
        root = mkdtemp(pattern);
        setenv("HOME", (root / "home").c_str(), 1);
        unsetenv("PULSE_CLIENTCONFIG");
        unsetenv("PULSE_CONFIG_PATH");
    }
    void TearDown() override { fs::remove_all(root); }

    // Writing the same path again replaces the old text. The stream is a temporary, closed at the
    // end of its statement, so the text is in the file before the next call reads it.
    void write(const fs::path& relative, const std::string& text) {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << text;
    }

    fs::path root;
};

TEST_F(ClientConfigTest, LinesThatNameAServerAndLinesThatDoNot) {
    const std::map<std::string, bool> cases = {
        {"default-server = unix:/run/x\n", true},
        {"  default-server=tcp:host  \n", true},
        {"[any section]\ndefault-server = x\n", true},
        {"auto-connect-localhost = yes\n", true},
        {"auto-connect-display = no\n", true},
        {"default-server =\n", false},
        {"default-server = ; a comment only\n", false},
        {"# default-server = x\n", false},
        {"autospawn = no ; default-server = x\n", false},
        {"default-sink = speakers\ncookie-file = c\n", false},
        {"", false},
    };
    for (const auto& [text, names] : cases) {
        write("client.conf", text);
        setenv("PULSE_CLIENTCONFIG", (root / "client.conf").c_str(), 1);
        EXPECT_EQ(clientConfigNamesServer(), names) << text;
    }
}

TEST_F(ClientConfigTest, IncludedFilesAndTheFolderBesideTheFile) {
    setenv("PULSE_CLIENTCONFIG", (root / "c/client.conf").c_str(), 1);
    write("c/client.conf", ".include client.conf\n.include other.conf\n");
    EXPECT_FALSE(clientConfigNamesServer());  // including itself ends, and other.conf is missing
    write("c/other.conf", "default-server = x\n");
    EXPECT_TRUE(clientConfigNamesServer());

    // This replaces the text that included other.conf. That file still names a server but no
    // longer counts, so the answers below come from client.conf.d alone.
    write("c/client.conf", "autospawn = no\n");
    // A file in client.conf.d whose name does not end in .conf is passed over.
    write("c/client.conf.d/10-server.txt", "default-server = x\n");
    EXPECT_FALSE(clientConfigNamesServer());
    write("c/client.conf.d/20-server.conf", "default-server = x\n");
    EXPECT_TRUE(clientConfigNamesServer());
}

TEST_F(ClientConfigTest, TheFileLibpulseChooses) {
    write("home/.config/pulse/client.conf", "default-server = x\n");
    EXPECT_TRUE(clientConfigNamesServer());
    // The older folder comes first, and only one file is read.
    write("home/.pulse/client.conf", "autospawn = no\n");
    EXPECT_FALSE(clientConfigNamesServer());
    // The variable outranks the order of the home folders: .pulse/client.conf is still there and
    // names no server, yet the answer turns true.
    setenv("PULSE_CONFIG_PATH", (root / "home/.config/pulse").c_str(), 1);
    EXPECT_TRUE(clientConfigNamesServer());
    // A file named that is not there: none is read.
    setenv("PULSE_CLIENTCONFIG", (root / "missing.conf").c_str(), 1);
    EXPECT_FALSE(clientConfigNamesServer());
}

}  // namespace
