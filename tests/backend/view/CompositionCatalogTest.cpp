// The scenes composition = NAME can name: the user's folder before the system's before the installed ones,
// only folders that hold a scene.qtz, and names that could be no path.

#include "platform/qt/CompositionCatalog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::qt::CompositionCatalog;

// Each test gets a temporary root of its own, and both XDG variables point into it, so the user's
// and system places are folders the test fills itself. A catalog has to be built in the test body,
// after SetUp has set the variables and after the scenes it should find have been added.
class Catalog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        savedHome = qgetenv("XDG_DATA_HOME");
        savedDirs = qgetenv("XDG_DATA_DIRS");
        // Only the variables are set here. The folders come into being when addScene first puts a
        // scene in them.
        qputenv("XDG_DATA_HOME", folder("home").toUtf8());
        // XDG_DATA_DIRS is a colon-separated list in order of precedence, so system1 comes before
        // system2.
        qputenv("XDG_DATA_DIRS", (folder("system1") + ":" + folder("system2")).toUtf8());
    }
    void TearDown() override
    {
        qputenv("XDG_DATA_HOME", savedHome);
        qputenv("XDG_DATA_DIRS", savedDirs);
    }
    QString folder(const QString& name) const { return root.filePath(name); }
    // A scene folder NAME under `place` (a data folder, or the installed scenes), with its document unless not.
    std::string addScene(const QString& compositions, const QString& name, bool withDocument = true)
    {
        // mkpath also makes the missing parents, so a place needs no preparation before its first
        // scene.
        const QString scene = compositions + QLatin1Char('/') + name;
        EXPECT_TRUE(QDir().mkpath(scene));
        const QString document = scene + QStringLiteral("/scene.qtz");
        if (withDocument) {
            QFile file(document);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("import QtQuick\nItem {}\n");
        }
        // The path is cleaned because tests compare it as an exact string with what find()
        // returns.
        return QDir::cleanPath(document).toStdString();
    }
    QString data(const char* place) const { return folder(QString::fromLatin1(place)) + "/ravezavo/compositions"; }

    QTemporaryDir root;
    QByteArray savedHome;
    QByteArray savedDirs;
};

TEST_F(Catalog, TheFirstPlaceInTheLookUpOrderWinsAndTheOthersAreListedAsHidden)
{
    const QString installed = folder("share/ravezavo/compositions");
    // "cover" goes into three places, home, system1 and installed, while "bar" and "minimal" have
    // one each. Only the home path of "cover" is kept, as it is the one find() must give.
    const std::string ownCover = addScene(data("home"), "cover");
    addScene(data("system1"), "cover");
    const std::string systemBar = addScene(data("system2"), "bar");
    addScene(installed, "cover");
    const std::string installedMinimal = addScene(installed, "minimal");
    addScene(installed, "empty", false); // no document: no scene
    addScene(installed, "two words"); // no name composition = NAME can give
    const CompositionCatalog catalog(installed.toStdString());

    EXPECT_EQ(catalog.find("cover"), ownCover);
    EXPECT_EQ(catalog.find("bar"), systemBar);
    EXPECT_EQ(catalog.find("minimal"), installedMinimal);
    EXPECT_EQ(catalog.find("empty"), std::nullopt);
    EXPECT_EQ(catalog.find("two words"), std::nullopt);
    EXPECT_EQ(catalog.find("nothing"), std::nullopt);
    // names() gives each name once and sorted, although "cover" has three entries.
    EXPECT_EQ(catalog.names(), (std::vector<std::string> {"bar", "cover", "minimal"}));

    std::vector<std::string> listed;
    for (const auto& entry : catalog.entries())
        listed.push_back(entry.name + " " + entry.origin + (entry.shadowed ? " hidden" : ""));
    // entries() keeps the look-up order instead: home, system1, system2, installed. Both later
    // covers are marked hidden, not just the second.
    EXPECT_EQ(listed,
        (std::vector<std::string> {"cover yours", "cover the system's hidden", "bar the system's",
            "cover installed hidden", "minimal installed"}));
    const std::string text = catalog.listing();
    EXPECT_NE(text.find(ownCover), std::string::npos) << text;
    EXPECT_NE(text.find("(hidden by the one above)"), std::string::npos) << text;
}

TEST_F(Catalog, NothingAnywhereSaysWhereItLooked)
{
    // None of the places exists in this test, the installed one included, so missing folders must
    // count as empty ones.
    const CompositionCatalog catalog(folder("nowhere").toStdString());
    EXPECT_TRUE(catalog.entries().empty());
    EXPECT_NE(catalog.listing().find("No compositions found"), std::string::npos);
}

} // namespace
