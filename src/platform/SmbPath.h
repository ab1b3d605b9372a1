#pragma once
// The one place where a network path "\\HOST\share\folder" becomes an SMB URL
// smb://HOST/share/folder and back. Everything that talks to a share or opens
// one on the desktop goes through here, so the two spellings never drift apart.
#include <QString>
#include <QUrl>

namespace smbpath {

// The URL of uncPath ("\\HOST", "\\HOST\share", "\\HOST\share\a\b", a trailing
// backslash allowed), with port when it is not 0. Invalid (empty) for a text that
// is no network path or that could leave the place it names: empty folder names,
// "." or "..", "/", control characters.
QUrl UrlFromUnc(const QString& uncPath, quint16 port = 0);

// The network path of an smb:// URL without user information, query or fragment;
// empty for anything else. The port is not part of a network path and is dropped.
QString UncFromUrl(const QUrl& url);

// The host part of uncPath ("\\HOST\..."), empty when there is none.
QString HostOf(const QString& uncPath);

} // namespace smbpath
