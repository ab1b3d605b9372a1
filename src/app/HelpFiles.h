#pragma once
// Which help file to hand to the desktop.
//
// Help pages ship as MHTML ("TarnOnlineHelp_ENG.mht": one HTML page with its
// pictures in a MIME multipart), the form their names promise. Few Linux
// desktops have a program for MHTML, though, so each page also ships as its
// HTML source beside it ("TarnOnlineHelp_ENG.html", pictures in "images/"), and
// that page is opened instead when no installed program declares that it shows
// MHTML (application/x-mimearchive or multipart/related). Asking the desktop
// is done the way its own launchers do: the desktop entries of the XDG data
// directories and the users' and system's mimeapps.list files.
#include <QString>
#include <QStringList>

// The XDG directories a desktop looks in.
struct XdgDirs {
    QStringList configDirs; // $XDG_CONFIG_HOME, then $XDG_CONFIG_DIRS
    QStringList dataDirs; // $XDG_DATA_HOME, then $XDG_DATA_DIRS
    static XdgDirs FromEnvironment();
};

// The MIME types of an MHTML file.
QStringList MhtmlMimeTypes();

// Whether some installed desktop entry opens files of one of mimeTypes: it lists
// the type in its MimeType key, or a mimeapps.list names it for the type.
bool DesktopHasHandler(const QStringList& mimeTypes, const XdgDirs& dirs);

// The file to open for the help file mhtPath: mhtPath itself when MHTML can be
// shown or there is no HTML page beside it, else that page (same name, ".html").
QString ChooseHelpFile(const QString& mhtPath, bool mhtmlShown);

// The most desktop entries read while looking for a handler, and the most bytes
// read of each; the rest is not looked at.
constexpr int kMaxDesktopEntries = 5000;
constexpr qint64 kMaxDesktopEntryBytes = 64 * 1024;
