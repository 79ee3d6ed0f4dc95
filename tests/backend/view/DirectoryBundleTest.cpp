/*
 * Checks how a DirectoryBundle turns resource names into file paths and images, using a throwaway
 * folder tree that the fixture builds for each test. Set-up installs a recording log among the
 * backends and then fills the tree with regular files, a folder, a FIFO and files that lie outside
 * the resource folder. The lookup rows share one parameterised test that compares the returned
 * path and the logged line; separate tests cover decoding, repeated misses and a resource folder
 * that does not exist. The last test does without the fixture and checks the folder derived from
 * the running program's location.
 */
#include "platform/qt/DirectoryBundle.h"
#include "RecordingLog.h"
#include "platform/Backends.h"
#include "platform/qt/QtImageDecoder.h"

#include "TestImages.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>

using platform::qt::DirectoryBundle;

namespace {

void writeFile(const std::filesystem::path& path, const platform::Bytes& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void writeFile(const std::filesystem::path& path, const std::string& text)
{
    // The explicit Bytes selects the other overload; passing the text itself would call this one
    // again.
    writeFile(path, platform::Bytes(text.begin(), text.end()));
}

class DirectoryBundleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before any test body creates a bundle, so that the lines it logs land in this
        // test's own recorder.
        platform::installBackends({.log = log});
        ASSERT_TRUE(temporary.isValid());
        root = temporary.path().toStdString();
        resources = root / "share" / "ravezavo";
        std::filesystem::create_directories(resources / "themes");
        std::filesystem::create_directories(resources / "folder.qtz");
        // Nobody ever writes to this FIFO, so a lookup that opened it for reading would hang the
        // test.
        ASSERT_EQ(mkfifo((resources / "fifo.qtz").c_str(), 0600), 0);
        writeFile(resources / "ravezavo.qtz", std::string("import QtQuick\nItem {}\n"));
        writeFile(resources / "icon_128x128.png", viewtests::encoded(viewtests::quarters(128, 128), "PNG"));
        // The name promises a picture but the content is text, so the file passes a lookup by name
        // and has to be turned down by the decoder.
        writeFile(resources / "broken.png", std::string("no picture"));
        writeFile(resources / "themes" / "night.qtz", std::string("import QtQuick\nItem {}\n"));
        // Beside the resource folder, where no resource name may reach.
        writeFile(root / "share" / "secret.qtz", std::string("outside"));
        // A decodable picture, so that its absence in the image test comes from the name being
        // refused and not from bad data.
        writeFile(root / "share" / "outside.png", viewtests::encoded(viewtests::quarters(4, 4), "PNG"));
    }

    // Puts a default set of backends in place, so that the next test does not log into this one's
    // recorder.
    void TearDown() override { platform::installBackends({}); }

    std::string logText() const { return log->text(); }

    std::shared_ptr<testsupport::RecordingLog> log = std::make_shared<testsupport::RecordingLog>();
    QTemporaryDir temporary;
    std::filesystem::path root;
    std::filesystem::path resources;
};

// One lookup and its expected outcome. The resource and type are passed on separately, and an
// empty type means that the resource already is the full file name.
struct LookupCase {
    const char* name;
    const char* resource;
    const char* type;
    const char* expectedFile; // relative to the resource folder; nullptr: absent
    const char* logged = nullptr; // why it is absent, after the path; nullptr: nothing logged
};

// Test names say which row failed, not its bytes.
void PrintTo(const LookupCase& row, std::ostream* out)
{
    *out << row.name;
}

class ResourceLookupTest : public DirectoryBundleTest, public ::testing::WithParamInterface<LookupCase> { };

TEST_P(ResourceLookupTest, OnlyRegularFiles)
{
    const DirectoryBundle bundle(resources.string());
    const auto path = bundle.pathForResource(GetParam().resource, GetParam().type);
    if (GetParam().expectedFile) {
        ASSERT_TRUE(path);
        EXPECT_EQ(std::filesystem::path(*path), resources / GetParam().expectedFile);
    } else {
        EXPECT_FALSE(path) << *path;
    }
    if (GetParam().logged) {
        // Rebuilds the file name the log should show: "missing" and "qtz" give "missing.qtz",
        // while an empty type, whose first character is the terminating null, adds no dot.
        const std::string file = std::string(GetParam().resource) + (*GetParam().type ? "." : "") + GetParam().type;
        ASSERT_EQ(log->lines().size(), 1u) << logText();
        EXPECT_EQ(log->lines()[0], "resource " + (resources / file).string() + ": " + GetParam().logged);
    } else {
        // Covers the files that were found and also the refused names, which are expected to be
        // absent without a log line.
        EXPECT_TRUE(log->lines().empty()) << logText();
    }
}

// The refused names point at real files where possible, so a missing check would show up as a
// found path. "../secret" with "qtz" leads to share/secret.qtz, and so does "secret" with the type
// "/../../secret.qtz" once its dots are resolved.
INSTANTIATE_TEST_SUITE_P(Names, ResourceLookupTest,
    ::testing::Values(LookupCase {"name_and_type", "ravezavo", "qtz", "ravezavo.qtz"},
        LookupCase {"full_name_without_type", "icon_128x128.png", "", "icon_128x128.png"},
        LookupCase {"missing", "missing", "qtz", nullptr, "no such file"},
        LookupCase {"wrong_type", "ravezavo", "png", nullptr, "no such file"},
        LookupCase {"a_folder_is_no_resource", "folder", "qtz", nullptr, "is a folder, not a file"},
        LookupCase {"a_fifo_is_no_resource_and_does_not_block", "fifo", "qtz", nullptr, "is a FIFO, not a file"},
        LookupCase {"name_with_slash", "themes/night", "qtz", nullptr},
        LookupCase {"parent_folder", "../secret", "qtz", nullptr},
        LookupCase {"absolute_path", "/etc/passwd", "", nullptr},
        LookupCase {"type_with_slash", "secret", "/../../secret.qtz", nullptr},
        LookupCase {"dot_dot_alone", "..", "", nullptr}, LookupCase {"empty_name", "", "qtz", nullptr}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(DirectoryBundleTest, ImageResourcesDecodeAndAnythingElseIsAbsent)
{
    const DirectoryBundle bundle(resources.string());
    const auto icon = bundle.imageForResource("icon_128x128.png");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon.pixelsWide(), 128);
    EXPECT_EQ(icon.pixelsHigh(), 128);
    EXPECT_FALSE(bundle.imageForResource("broken.png"));
    EXPECT_FALSE(bundle.imageForResource("missing.png"));
    EXPECT_FALSE(bundle.imageForResource("../outside.png"));
    EXPECT_FALSE(bundle.imageForResource("themes"));
}

TEST_F(DirectoryBundleTest, AMissingResourceIsLoggedOncePerPath)
{
    // The fallback icon is looked up at every track change.
    const DirectoryBundle bundle(resources.string());
    // Three misses of missing.png may add one line and the miss of missing.qtz below another,
    // hence two lines for four lookups.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(bundle.imageForResource("missing.png"));
    EXPECT_FALSE(bundle.pathForResource("missing", "qtz"));
    EXPECT_EQ(log->lines().size(), 2u) << logText();
}

TEST_F(DirectoryBundleTest, AFolderWithoutResourcesFindsNothing)
{
    const DirectoryBundle bundle((root / "nowhere").string());
    EXPECT_FALSE(bundle.pathForResource("ravezavo", "qtz"));
    EXPECT_FALSE(bundle.imageForResource("icon_128x128.png"));
}

TEST(DirectoryBundleOfTheExecutable, LooksInShareRavezavoBesideTheBinFolder)
{
    const auto bundle = DirectoryBundle::forRunningExecutable();
    const auto executable = std::filesystem::read_symlink("/proc/self/exe");
    // Resolves the dots even if the share folder does not exist: a program in /x/bin gives
    // /x/share/ravezavo.
    const auto expected = std::filesystem::weakly_canonical(executable.parent_path() / ".." / "share" / "ravezavo");
    EXPECT_EQ(std::filesystem::path(bundle->resourceDirectory()), expected);
}

} // namespace
