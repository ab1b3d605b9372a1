// The torrent dialog against the simulator: the upload as it arrives, byte for
// byte, and the dialog's reactions to the service and to transport failures.
#include "IntakeFixture.h"

#include "TestSupport.h"
#include "intake/CreateBTDownloadDlg.h"
#include "resources/Resources.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>

using namespace intaketest;
using stationsim::Endpoint;
using stationsim::ListKind;

namespace {

class TorrentDialogTest : public IntakeTest {
protected:
    // Writes the bytes into the fixture's temporary folder and returns the full path. A failed
    // open is reported, but the path is still returned.
    QString WriteFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    bool OkEnabled(QDialog& d) { return Control<QPushButton>(&d, "1")->isEnabled(); }
    // Checks the box at index for the generic failure text, caption and stop icon. The ASSERT
    // returns only from this helper, so the calling test carries on after a missing box.
    void ExpectFailureBox(size_t index)
    {
        ASSERT_GT(m_boxes.size(), index);
        EXPECT_EQ(m_boxes[index].text, LoadStr(1130));
        EXPECT_EQ(m_boxes[index].caption, LoadStr(1131));
        EXPECT_EQ(m_boxes[index].icon, MsgIcon::Stop);
    }
};

TEST_F(TorrentDialogTest, UploadCarriesThePathWithBlanksAndWideCharactersExactly)
{
    AddServer("Garnet");
    // The 57 bytes include a CRLF line that looks like a multipart delimiter, a NUL and 0xFF. Any
    // text handling or early boundary match would corrupt them; the explicit length keeps the NUL
    // and the final byte.
    const QByteArray content("d4:infod6:lengthi1024e4:name5:Filmsee\r\n--not-a-delimiter\r\n\x00\xff", 57);
    // A blank, an ñ and a CJK character in the file name check that the path travels as UTF-8 in
    // the upload.
    const QString path = WriteFile(QString::fromUtf8("My Film \u00f1 \u4e2d.torrent"), content);
    CCreateBTDownloadDlg d(m_context);
    d.SetTorrentPath(path);
    Open(d);
    ASSERT_TRUE(OkEnabled(d));
    // With a single available server, label "1010" shows its name.
    EXPECT_EQ(Control<QLabel>(&d, "1010")->text(), QStringLiteral("Garnet"));
    Click(&d, "1");

    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(m_boxes.empty());
    const auto adds = Requests(0, Endpoint::AddTorrent);
    ASSERT_EQ(adds.size(), 1u);
    stationsim::Upload upload;
    std::string error;
    // ParseUpload splits the captured raw request into request line, headers and the single file
    // part; on malformed input it fills error.
    ASSERT_TRUE(stationsim::ParseUpload(adds[0].raw, upload, error)) << error;
    EXPECT_EQ(upload.requestLine, "POST /cgi-bin/Drover/DL_Task_Option.cgi?todo=add HTTP/1.0");
    EXPECT_EQ(upload.contentType, "multipart/form-data; boundary=--MULTI-PARTS-FORM-DATA-BOUNDARY");
    EXPECT_EQ(upload.bodyDelimiter, "----TARN--MULTI-PARTS-FORM-DATA-BOUNDARY---");
    EXPECT_TRUE(upload.closedProperly);
    const int64_t pathBytes = path.toUtf8().size();
    // The length is a fixed 147 bytes, plus the path in UTF-8, the file bytes and a fixed 49
    // bytes. For a 60-byte path that is 147 + 60 + 57 + 49 = 313.
    EXPECT_EQ(upload.contentLength, 147 + pathBytes + content.size() + 49);
    // The body actually received is exactly as long as the declared Content-Length.
    EXPECT_EQ(upload.bodyBytes, upload.contentLength);
    EXPECT_EQ(upload.fieldName, "F_NAME");
    EXPECT_EQ(upload.fileName, path.toUtf8().toStdString());
    EXPECT_EQ(upload.partContentType, "application/octet-stream");
    EXPECT_EQ(upload.content, content.toStdString());
    // The task appears in the simulator's run list under the uploaded file name, so the service
    // accepted it.
    const auto run = Station(0).tasks(ListKind::Run);
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0].uploadFileName, path.toUtf8().toStdString());
}

TEST_F(TorrentDialogTest, RefusedUploadShowsTheKnownMessageAndEnds)
{
    AddServer("Garnet");
    // Adds matching "dup" are refused with code 8031 and this text; the test expects the dialog to
    // show its own message for that code.
    Station(0).refuseAdds("dup", 8031, "Task exists.");
    CCreateBTDownloadDlg d(m_context);
    d.SetTorrentPath(WriteFile(QStringLiteral("dup.torrent"), "d4:infode"));
    Open(d);
    Click(&d, "1");
    // A refusal by the service still ends the dialog as accepted. Only the box and one log line,
    // with the service's code and text, report it.
    EXPECT_EQ(d.result(), QDialog::Accepted);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, QStringLiteral("The task has already existed in the system."));
    EXPECT_EQ(m_boxes[0].caption, QStringLiteral("Add new BT task"));
    EXPECT_EQ(m_boxes[0].icon, MsgIcon::Exclamation);
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], QStringLiteral("Run ParserXML failed(error code = 8031, error msg = Task exists.)."));
}

TEST_F(TorrentDialogTest, ServerSwitchedOffLeavesTheDialogOpenForARetry)
{
    AddServer("Garnet");
    CCreateBTDownloadDlg d(m_context);
    d.SetTorrentPath(WriteFile(QStringLiteral("a.torrent"), "d4:infode"));
    Open(d);
    // The server is switched off after opening, so the dialog opens normally and only the upload
    // meets the dead server.
    Station(0).switchOff();
    Click(&d, "1");
    // A transport failure keeps the dialog open with the generic failure box, so the same inputs
    // can be sent again, as the second click below shows.
    EXPECT_TRUE(d.isVisible());
    ExpectFailureBox(0);
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    // Only the start of the line is fixed; the error code after it is left unchecked.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Run Request failed(error code = ")))
        << lines[0].toStdString();
    // Back on: the same inputs go through.
    Station(0).switchOn();
    Click(&d, "1");
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(Station(0).tasks(ListKind::Run).size(), 1u);
}

TEST_F(TorrentDialogTest, StatusOtherThan200IsAFailureOfTheHeaderStep)
{
    AddServer("Garnet");
    // The simulator answers the upload with HTTP 500. The dialog treats this as a failure of the
    // header step (logged with code 0), not as a service refusal, so it stays open with the
    // generic box.
    Station(0).setFault(Endpoint::AddTorrent, stationsim::Fault::httpStatus(500));
    CCreateBTDownloadDlg d(m_context);
    d.SetTorrentPath(WriteFile(QStringLiteral("a.torrent"), "d4:infode"));
    Open(d);
    Click(&d, "1");
    EXPECT_TRUE(d.isVisible());
    ExpectFailureBox(0);
    EXPECT_EQ(
        LogLines(), std::vector<QString> { QStringLiteral("Run QueryRawHeader failed(error code = 0).") });
}

TEST_F(TorrentDialogTest, FileThatVanishedOrCannotFitTheUploadIsReportedAndNothingIsSent)
{
    AddServer("Garnet");
    const QString vanishing = WriteFile(QStringLiteral("gone.torrent"), "d4:infode");
    CCreateBTDownloadDlg d(m_context);
    d.SetTorrentPath(vanishing);
    Open(d);
    // The file is removed after the dialog took the path, so it is missing only when OK reads it.
    QFile::remove(vanishing);
    Click(&d, "1");
    EXPECT_TRUE(d.isVisible());
    ExpectFailureBox(0);

    // Larger than a 32-bit upload length allows; sparse, so it costs no disk space.
    const QString huge = m_dir.filePath(QStringLiteral("huge.torrent"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 1 << 31 is 2,147,483,648 bytes, one past 2,147,483,647, the largest signed 32-bit value.
        // The file is closed at the end of the block, before the dialog reads it.
        ASSERT_TRUE(file.resize(qint64(1) << 31));
    }
    Type(&d, "1102", huge);
    // OK is enabled because the path names an existing .torrent file; the size is only checked
    // when sending.
    ASSERT_TRUE(OkEnabled(d));
    Click(&d, "1");
    EXPECT_TRUE(d.isVisible());
    ExpectFailureBox(1);
    // Neither failure produced a request to the server.
    EXPECT_TRUE(Requests(0, Endpoint::AddTorrent).empty());
}

TEST_F(TorrentDialogTest, OkFollowsWhetherThePathIsAnExistingTorrentFile)
{
    AddServer("Garnet");
    CCreateBTDownloadDlg d(m_context);
    // The capitalised extension still counts, so the torrent check ignores case.
    d.SetTorrentPath(WriteFile(QStringLiteral("x.TORRENT"), "d4:infode"));
    Open(d);
    EXPECT_TRUE(OkEnabled(d));
    // The cases are a path to no file, an existing file with another extension, and a mixed-case
    // .torrent extension.
    const struct {
        QString path;
        bool ok;
    } cases[] = {
        { m_dir.filePath(QStringLiteral("missing.torrent")), false },
        { WriteFile(QStringLiteral("notes.txt"), "x"), false },
        { WriteFile(QStringLiteral("y.ToRrEnT"), "d4:infode"), true },
    };
    for (const auto& c : cases) {
        Type(&d, "1102", c.path);
        EXPECT_EQ(OkEnabled(d), c.ok) << c.path.toStdString();
        // PathInvalid is the inverse of OK's state in every case.
        EXPECT_EQ(d.PathInvalid(), !c.ok);
    }
}

TEST_F(TorrentDialogTest, EmptyPathOpensTheChooserAtOnceAndCancellingKeepsTheDialog)
{
    AddServer("Garnet");
    int asked = 0;
    QString answer;
    CCreateBTDownloadDlg d(m_context);
    // The file chooser is replaced by a lambda that counts its calls and returns answer. Answer
    // starts empty, as a cancelled chooser would return.
    d.SetFileChooser([&](QWidget*) {
        ++asked;
        return answer;
    });
    Open(d);
    // With no torrent path set, opening asks for a file at once. The empty answer leaves the path
    // empty, the dialog open and OK disabled.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.TorrentPath().isEmpty());
    EXPECT_FALSE(OkEnabled(d));
    answer = WriteFile(QStringLiteral("chosen.torrent"), "d4:infode");
    // Button "1109" asks again, and this time the answer fills the path and enables OK.
    Click(&d, "1109");
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(d.TorrentPath(), answer);
    EXPECT_TRUE(OkEnabled(d));
}

TEST_F(TorrentDialogTest, ServerChoiceUsesTheAvailableServers)
{
    RemoteSite* down = AddServer("Attic");
    AddServer("Basement");
    AddServer("Cellar");
    m_list.current = down;
    // Attic is current but flagged as auth-failed, so it is left out of the available servers.
    down->statusFlags = kSiteAuthFailed;
    {
        // Two available: the list, without the refused server.
        CCreateBTDownloadDlg d(m_context);
        d.SetTorrentPath(WriteFile(QStringLiteral("a.torrent"), "d4:infode"));
        Open(d);
        // With two available servers, combo "1011" replaces the single-server label. It lists the
        // available servers in list order, Basement first.
        auto* list = Control<QComboBox>(&d, "1011");
        EXPECT_FALSE(Control<QLabel>(&d, "1010")->isVisible());
        ASSERT_EQ(list->count(), 2);
        EXPECT_EQ(list->itemText(0), QStringLiteral("Basement"));
        // Index 1 is Cellar, the simulator's server 2, which is where the add must arrive.
        list->setCurrentIndex(1);
        Click(&d, "1");
        EXPECT_EQ(Requests(2, Endpoint::AddTorrent).size(), 1u);
    }
    // One available while the current one is down: that one.
    m_list.servers.removeLast();
    CCreateBTDownloadDlg d(m_context);
    d.SetTorrentPath(WriteFile(QStringLiteral("b.torrent"), "d4:infode1:xe"));
    Open(d);
    EXPECT_EQ(Control<QLabel>(&d, "1010")->text(), QStringLiteral("Basement"));
    Click(&d, "1");
    EXPECT_EQ(Requests(1, Endpoint::AddTorrent).size(), 1u);
    // Nothing goes to the current server that was refused.
    EXPECT_TRUE(Requests(0, Endpoint::AddTorrent).empty());
}

TEST_F(TorrentDialogTest, NoAvailableServerClosesWithItsLogLine)
{
    RemoteSite* record = AddServer("Garnet");
    // One recorded failure is enough to make the only server unavailable. Open then rejects and
    // hides the dialog and writes the log line.
    record->failureCount = 1;
    CCreateBTDownloadDlg d(m_context);
    d.SetTorrentPath(WriteFile(QStringLiteral("a.torrent"), "d4:infode"));
    Open(d);
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(LogLines(),
        std::vector<QString> {
            QStringLiteral("Run CreateBTDownloadDlg but there is not any available NAS.") });
}

} // namespace
