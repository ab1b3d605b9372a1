// Which help file goes to the desktop: MHTML where a program declares it shows
// it, else the page's HTML source beside it.
#include "app/HelpFiles.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

void Write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class HelpFilesTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    XdgDirs dirs;
    void SetUp() override
    {
        // Every lookup is confined to folders under the temporary root, so the machine's own
        // desktop entries and mimeapps.list files never affect a result.
        dirs.configDirs = { root.filePath(QStringLiteral("config")), root.filePath(QStringLiteral("etc")) };
        dirs.dataDirs = { root.filePath(QStringLiteral("local")), root.filePath(QStringLiteral("usr")) };
    }
    // Gives <root>/<dataDir>/applications/<id>. The id may hold a subfolder, as in
    // "kde/viewer.desktop".
    QString App(const QString& dataDir, const QString& id) const
    {
        return root.filePath(dataDir + QStringLiteral("/applications/") + id);
    }
};

TEST_F(HelpFilesTest, HandlerDeclaredByADesktopEntry)
{
    const struct {
        const char* name;
        const char* entry; // written as usr/applications/viewer.desktop, or none
        bool shown;
    } cases[] = {
        { "nothing installed", nullptr, false },
        { "other types only", "[Desktop Entry]\nMimeType=text/html;image/png;\n", false },
        { "mime archive", "[Desktop Entry]\nMimeType=text/html;application/x-mimearchive;\n", true },
        { "multipart/related", "[Desktop Entry]\nMimeType=multipart/related\n", true },
        { "hidden entry", "[Desktop Entry]\nMimeType=application/x-mimearchive;\nHidden=true\n", false },
        { "type in another group",
            "[Desktop Entry]\nName=x\n[Desktop Action a]\nMimeType=multipart/related;\n", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the usr tree before each case so that an entry from an earlier case cannot count
        // towards a later one.
        QDir(root.filePath(QStringLiteral("usr"))).removeRecursively();
        if (c.entry)
            Write(App(QStringLiteral("usr"), QStringLiteral("kde/viewer.desktop")), c.entry);
        // Each case writes its entry to usr/applications/kde/viewer.desktop. The expected result
        // is true only when the MimeType line of the [Desktop Entry] group lists an MHTML type and
        // the entry is not Hidden. A list without a trailing semicolon still counts, as in the
        // multipart/related case.
        EXPECT_EQ(DesktopHasHandler(MhtmlMimeTypes(), dirs), c.shown);
    }
}

TEST_F(HelpFilesTest, HandlerNamedByMimeappsList)
{
    // An entry that says nothing of MHTML, named for it by the user.
    Write(App(QStringLiteral("local"), QStringLiteral("viewer.desktop")), "[Desktop Entry]\nName=Viewer\n");
    const QString list = root.filePath(QStringLiteral("config/mimeapps.list"));
    Write(list, "[Default Applications]\napplication/x-mimearchive=missing.desktop;\n");
    EXPECT_FALSE(DesktopHasHandler(MhtmlMimeTypes(), dirs)) << "names a program that is not installed";
    // Rewriting the list replaces its whole content. An association counts if any program it names
    // is installed, so viewer.desktop counts here even though missing.desktop comes first.
    Write(list, "[Added Associations]\nmultipart/related=missing.desktop;viewer.desktop;\n");
    EXPECT_TRUE(DesktopHasHandler(MhtmlMimeTypes(), dirs));
    // viewer.desktop is now named only for text/html, and that type is not one of the MHTML types.
    Write(list, "[Default Applications]\ntext/html=viewer.desktop\n");
    EXPECT_FALSE(DesktopHasHandler(MhtmlMimeTypes(), dirs));
    // "vendor-viewer.desktop" may live in the vendor's folder; a path out of the folder never counts.
    Write(App(QStringLiteral("usr"), QStringLiteral("vendor/viewer.desktop")), "[Desktop Entry]\nName=V\n");
    // A second list, in the etc folder. The id vendor-viewer.desktop is found as
    // usr/applications/vendor/viewer.desktop, with the dash standing for a subfolder.
    Write(root.filePath(QStringLiteral("etc/mimeapps.list")),
        "[Default Applications]\napplication/x-mimearchive=vendor-viewer.desktop\n");
    EXPECT_TRUE(DesktopHasHandler(MhtmlMimeTypes(), dirs));
    // This file exists under local, but a relative path that climbs out of the applications folder
    // is not followed.
    Write(root.filePath(QStringLiteral("etc/mimeapps.list")),
        "[Default Applications]\napplication/x-mimearchive=../../local/applications/viewer.desktop\n");
    EXPECT_FALSE(DesktopHasHandler(MhtmlMimeTypes(), dirs));
}

TEST_F(HelpFilesTest, HtmlSourceStandsInWhereMhtmlCannotBeShown)
{
    const QString mht = root.filePath(QStringLiteral("Help/TarnOnlineHelp_ENG.mht"));
    const QString html = root.filePath(QStringLiteral("Help/TarnOnlineHelp_ENG.html"));
    Write(mht, "MIME-Version: 1.0\n");
    EXPECT_EQ(ChooseHelpFile(mht, true), mht);
    EXPECT_EQ(ChooseHelpFile(mht, false), mht) << "no page beside it: the MHTML file all the same";
    Write(html, "<html></html>");
    // The program cannot show MHTML and a page with the same base name and a .html extension now
    // exists, so that page is chosen instead.
    EXPECT_EQ(ChooseHelpFile(mht, false), html);
    EXPECT_EQ(ChooseHelpFile(mht, true), mht);
    // A name from a language library without an extension.
    const QString bare = root.filePath(QStringLiteral("Help/Hilfe"));
    Write(root.filePath(QStringLiteral("Help/Hilfe.html")), "<html></html>");
    // A name with no extension gets .html added to find the page beside it.
    EXPECT_EQ(ChooseHelpFile(bare, false), root.filePath(QStringLiteral("Help/Hilfe.html")));
}

TEST_F(HelpFilesTest, DirectoriesComeFromTheEnvironment)
{
    const testsupport::ScopedEnv data("XDG_DATA_DIRS", QStringLiteral("/a/share:relative:/b/share"));
    const testsupport::ScopedEnv config("XDG_CONFIG_DIRS", QString());
    // The data list holds three entries, with the two absolute ones at positions 1 and 2, so the
    // relative entry is not among them. The first entry of each list is not checked. An empty
    // XDG_CONFIG_DIRS falls back to /etc/xdg.
    const XdgDirs env = XdgDirs::FromEnvironment();
    ASSERT_EQ(env.dataDirs.size(), 3);
    EXPECT_EQ(env.dataDirs[1], QStringLiteral("/a/share"));
    EXPECT_EQ(env.dataDirs[2], QStringLiteral("/b/share"));
    ASSERT_EQ(env.configDirs.size(), 2);
    EXPECT_EQ(env.configDirs[1], QStringLiteral("/etc/xdg"));
}

} // namespace
