#pragma once
// Where a CGI request goes and whose account it uses: the part of a server record that
// the request sequence needs, copied so the request never reads a record that another
// thread may change.
#include <QString>

struct ServerEndpoint {
    QString address; // IP address or host name
    quint16 port = 8080;
    QString user, password;
    QString serverName; // only for the log lines
};
