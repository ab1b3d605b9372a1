// The settings dialog in its three variants: loading on the worker, the fields and
// their checks, save and apply, and the ways a load can end.
#include "SettingsFixture.h"

#include "resources/Resources.h"
#include "settings/SetPrefreneceDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <ostream>

using namespace settingstest;
using stationsim::Endpoint;

namespace {

// Path and query prefix of the config endpoint; each variant's expected set target is this
// followed by its saveQuery.
const std::string kConfig = "/cgi-bin/Drover/DL_Config_bt.cgi?";

class SettingsDialog : public SettingsFixture {
protected:
    // Opens the dialog of the record's class and waits until its load was handled.
    std::unique_ptr<CPreferenceDlgBase> OpenLoaded()
    {
        // A null dialog is returned at once without waiting; otherwise the dialog is returned even
        // when the wait times out, leaving the failure to the EXPECT. The wait ends only at
        // exactly one loadHandled emission.
        auto dialog = CPreferenceDlgBase::Create(*m_record, m_log);
        EXPECT_TRUE(dialog);
        if (!dialog)
            return dialog;
        QSignalSpy handled(dialog.get(), &CPreferenceDlgBase::loadHandled);
        EXPECT_TRUE(testsupport::WaitUntil([&] { return handled.count() == 1; }));
        return dialog;
    }
    template <typename T> static T* Control(QDialog& dialog, const char* id)
    {
        // Null when no child of type T has that objectName; Text and SetText dereference the
        // result without a check, so their ids must exist.
        return dialog.findChild<T*>(QLatin1String(id));
    }
    static QString Text(QDialog& dialog, const char* id) { return Control<QLineEdit>(dialog, id)->text(); }
    static void SetText(QDialog& dialog, const char* id, const char* text)
    {
        Control<QLineEdit>(dialog, id)->setText(QLatin1String(text));
    }
};

struct VariantCase {
    const char* name;
    const char* version;
    const char* dialogId;
    std::vector<const char*> controls; // must be there
    std::vector<const char*> absent; // must not be there
    std::vector<std::pair<const char*, const char*>> shown; // edit id, text after loading
    // The exact query the save sends when no field is touched, built from the values shown after
    // loading: in the 900 row, edit 905 shows 3, 909 shows 6881 and 908 shows 6889, which come out
    // as maxnum=3, portfrom=6881 and portto=6889.
    std::string saveQuery; // after loading, unchanged
    QString source;
};

// gtest finds this PrintTo through argument-dependent lookup, so a failing case prints its name
// rather than the struct's bytes; the same holds for the PrintTo overloads below.
void PrintTo(const VariantCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsVariants : public SettingsDialog, public ::testing::WithParamInterface<VariantCase> { };

TEST_P(SettingsVariants, LoadShowAndSaveThenApply)
{
    const VariantCase& c = GetParam();
    StartServer(c.version);
    auto dialog = OpenLoaded();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->objectName(), QLatin1String(c.dialogId));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Set Config"));
    for (const char* id : c.controls)
        EXPECT_TRUE(dialog->findChild<QWidget*>(QLatin1String(id))) << id;
    for (const char* id : c.absent)
        EXPECT_FALSE(dialog->findChild<QWidget*>(QLatin1String(id))) << id;
    for (const auto& field : c.shown)
        EXPECT_EQ(Text(*dialog, field.first), QLatin1String(field.second)) << field.first;
    // OK has objectName 1; being enabled here means the load finished, and no message box came up
    // during it.
    EXPECT_TRUE(Control<QPushButton>(*dialog, "1")->isEnabled());
    EXPECT_TRUE(boxes.empty());

    // Clearing the log drops the load's request, so the sequence checked below holds only what the
    // OK click sent: a set followed by a reset, with one log line for each.
    Server().clearRequestLog();
    Control<QPushButton>(*dialog, "1")->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(Sequence(), (std::vector<std::string> { "config-set", "config-reset" }));
    EXPECT_EQ(Targets(Endpoint::ConfigSet), std::vector<std::string> { kConfig + c.saveQuery });
    EXPECT_EQ(LogLines(),
        (QStringList { c.source + QStringLiteral(" I Set NAS preference successful."),
            c.source + QStringLiteral(" I Reset NAS preference successful.") }));
}

// One row per version string: 0.0, 1.0 and 0.5 open dialogs 900, 1700 and 1800, each with its own
// controls, save query and log source.
const VariantCase kVariants[] = {
    { "Dialog900", "0.0", "900",
        { "901", "902", "903", "904", "905", "906", "907", "908", "909", "1021", "910" },
        { "1046", "1022", "1302", "1701" },
        { { "905", "3" }, { "906", "0" }, { "909", "6881" }, { "908", "6889" } },
        "todo=set&maxnum=3&maxdownrate=0&maxuprate=0&portfrom=6881&portto=6889&upnpportforward=1",
        QStringLiteral("SetPrefreneceDlg") },
    { "Dialog1700", "1.0", "1700",
        { "905", "906", "907", "908", "909", "1046", "1021", "1022", "1701", "1702", "1703", "1704", "1705",
            "1712", "910" },
        { "1302" }, { { "905", "3" }, { "909", "6881" } },
        "todo=set&maxnum=3&overwritelist=0&maxdownrate=0&maxuprate=0&portfrom=6881&portto=6889&"
        "upnpportforward=1&"
        "encrypt=0&schedule=1&s1=1&s2=0&s1_start_hr=1&s1_start_min=0&s1_end_hr=7&s1_end_min=0&s2_start_hr=22&"
        "s2_start_min=0&s2_end_hr=23&s2_end_min=55",
        QStringLiteral("SetPrefreneceDlg1") },
    { "Dialog1800", "0.5", "1800", { "905", "906", "907", "1021", "1301", "1302", "1303" },
        { "908", "909", "1046", "1022", "1701" }, { { "905", "3" }, { "1302", "24" } },
        "todo=set&maxnum=3&maxdownrate=0&maxuprate=0&sharetime=24&upnpportforward=1",
        QStringLiteral("SetPrefreneceDlg2") },
};
// The name generator turns each row's name into the test-name suffix, so the names must be unique
// and valid as gtest identifiers.
INSTANTIATE_TEST_SUITE_P(EachVersion, SettingsVariants, ::testing::ValuesIn(kVariants),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsDialog, UnknownVersionOpensNothing)
{
    StartServer("2.0");
    // No dialog class belongs to version 2.0, so Create gives an empty pointer.
    EXPECT_FALSE(CPreferenceDlgBase::Create(*m_record, m_log));
}

TEST_F(SettingsDialog, OkWaitsForTheSettings)
{
    StartServer("1.0");
    // A 300 ms delay on the settings read keeps the load running right after Create, so OK starts
    // disabled and the dialog reports busy.
    Server().setFault(Endpoint::ConfigGet, stationsim::Fault::delay(300));
    auto dialog = CPreferenceDlgBase::Create(*m_record, m_log);
    EXPECT_FALSE(Control<QPushButton>(*dialog, "1")->isEnabled());
    EXPECT_TRUE(dialog->IsBusy());
    dialog->accept(); // a stale Enter key: nothing is sent
    // Once the delayed load ends, OK is enabled, and the earlier accept has produced no config-set
    // request.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return Control<QPushButton>(*dialog, "1")->isEnabled(); }));
    EXPECT_FALSE(dialog->IsBusy());
    EXPECT_TRUE(Targets(Endpoint::ConfigSet).empty());
}

struct RefusalCase {
    const char* name;
    const char* version;
    const char* field;
    const char* value;
    int stringId;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsRefusals : public SettingsDialog, public ::testing::WithParamInterface<RefusalCase> { };

TEST_P(SettingsRefusals, KeepTheDialogOpenAndSendNothing)
{
    const RefusalCase& c = GetParam();
    StartServer(c.version);
    auto dialog = OpenLoaded();
    // Each row puts one bad value into one edit; the click must raise exactly one stop box whose
    // text is the row's string, the dialog must stay unaccepted and no set may be sent.
    SetText(*dialog, c.field, c.value);
    Control<QPushButton>(*dialog, "1")->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, LoadStr(c.stringId));
    EXPECT_EQ(boxes[0].caption, LoadStr(10048));
    EXPECT_EQ(boxes[0].icon, MsgIcon::Stop);
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(Targets(Endpoint::ConfigSet).empty());
}

// Each limit is checked in one version only: an empty edit 905 under 0.0, 11 in it under 0.5,
// 65536 in port edit 909 under 1.0, a download rate of 5 under 0.5 and an upload rate of 65536
// under 0.0.
const RefusalCase kRefusals[] = {
    { "MaxNumEmpty900", "0.0", "905", "", 10062 },
    { "MaxNum11Of1800", "0.5", "905", "11", 10062 },
    { "Port65536", "1.0", "909", "65536", 10063 },
    { "DownRate5", "0.5", "906", "5", 10064 },
    { "UpRate65536", "0.0", "907", "65536", 10074 },
};
INSTANTIATE_TEST_SUITE_P(Fields, SettingsRefusals, ::testing::ValuesIn(kRefusals),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsDialog, EmptyFieldsAreFilledAndASecondOkPasses)
{
    StartServer("1.0");
    auto dialog = OpenLoaded();
    SetText(*dialog, "905", "");
    SetText(*dialog, "907", "");
    SetText(*dialog, "906", "500");
    // The first click raises one box and sends nothing, but fills the emptied edits, 905 with 1
    // and 907 with 0, and leaves 906 at 500; the second click then passes and sends maxnum=1,
    // maxdownrate=500 and maxuprate=0, which the simulator stores.
    Control<QPushButton>(*dialog, "1")->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Text(*dialog, "905"), QStringLiteral("1"));
    EXPECT_EQ(Text(*dialog, "907"), QStringLiteral("0"));
    EXPECT_EQ(Text(*dialog, "906"), QStringLiteral("500"));
    Control<QPushButton>(*dialog, "1")->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    ASSERT_EQ(Targets(Endpoint::ConfigSet).size(), 1u);
    EXPECT_NE(Targets(Endpoint::ConfigSet)[0].find("maxnum=1&"), std::string::npos);
    EXPECT_NE(Targets(Endpoint::ConfigSet)[0].find("maxdownrate=500&maxuprate=0&"), std::string::npos);
    EXPECT_EQ(Server().settings().maxDownloadRate, 500);
}

TEST_F(SettingsDialog, EditsTakeDigitsOnlyAlsoWhenPasted)
{
    StartServer("0.5");
    auto dialog = OpenLoaded();
    QLineEdit* edit = Control<QLineEdit>(*dialog, "1302");
    edit->clear();
    // insert is used as a paste would be: a text holding a letter is rejected whole, leaving the
    // edit empty, while 42 goes in unchanged.
    edit->insert(QStringLiteral("12a")); // what a paste does
    EXPECT_EQ(edit->text(), QString());
    edit->insert(QStringLiteral("123456"));
    EXPECT_EQ(edit->text(), QStringLiteral("1234")) << "cut to four digits";
    edit->clear();
    edit->insert(QStringLiteral("42"));
    EXPECT_EQ(edit->text(), QStringLiteral("42"));
    // Edits 905 and 906 limit their length to 2 and 5 characters.
    EXPECT_EQ(Control<QLineEdit>(*dialog, "905")->maxLength(), 2);
    EXPECT_EQ(Control<QLineEdit>(*dialog, "906")->maxLength(), 5);
}

TEST_F(SettingsDialog, RefusedSetIsStillApplied)
{
    StartServer("0.0");
    auto dialog = OpenLoaded();
    // The set is answered with a failure result: the reset still follows, one box with the failure
    // text appears, the error is logged, and the dialog is still accepted.
    Server().setFault(Endpoint::ConfigSet, stationsim::Fault::reply("<result>failure</result>"));
    Control<QPushButton>(*dialog, "1")->click();
    EXPECT_EQ(Sequence().back(), "config-reset");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, LoadStr(10047));
    EXPECT_EQ(boxes[0].caption, LoadStr(57344));
    EXPECT_TRUE(LogLines().contains(QStringLiteral("SetPrefreneceDlg E Set NAS preference failed.")));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(SettingsDialog, SetThatCannotBeSentIsNotApplied)
{
    StartServer("0.0");
    auto dialog = OpenLoaded();
    // An HTTP 500 on the set means no reset request follows; the box has the same caption as the
    // field refusals, and the last log line reports the header failure.
    Server().setFault(Endpoint::ConfigSet, stationsim::Fault::httpStatus(500));
    Server().clearRequestLog();
    Control<QPushButton>(*dialog, "1")->click();
    EXPECT_EQ(Sequence(), std::vector<std::string> { "config-set" });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, LoadStr(10048));
    EXPECT_EQ(LogLines().last(), QStringLiteral("SetPrefreneceDlg E Paser HTTP header failed."));
}

struct LoadFailureCase {
    const char* name;
    stationsim::Fault fault;
    QString text;
    MsgIcon icon;
};

void PrintTo(const LoadFailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsLoadFailures : public SettingsDialog, public ::testing::WithParamInterface<LoadFailureCase> { };

TEST_P(SettingsLoadFailures, TellTheUserAndClose)
{
    const LoadFailureCase& c = GetParam();
    StartServer("1.0");
    // Every failing settings read ends in one box with the row's text and icon and a rejected
    // dialog, and nothing is logged.
    Server().setFault(Endpoint::ConfigGet, c.fault);
    auto dialog = OpenLoaded();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(boxes[0].caption, LoadStr(57344));
    EXPECT_EQ(boxes[0].icon, c.icon);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(LogLines().isEmpty()) << "the load worker does not log";
}

// A 500 status and a body cut short give different texts; a reply without total_job and a complete
// reply whose s1_start_hour is 24 both count as a failed read and use the question icon.
const LoadFailureCase kLoadFailures[] = {
    { "Status500", stationsim::Fault::httpStatus(500),
        QStringLiteral("Requesting information from Garnet failed, error code = 500."),
        MsgIcon::Exclamation },
    { "BodyCut", stationsim::Fault::closeMidBody(),
        QStringLiteral("Connecting to Garnet failed, error code = 12030."), MsgIcon::Exclamation },
    { "TotalJobMissing", stationsim::Fault::reply("<enable>true</enable><max_running>3</max_running>"),
        QStringLiteral("Requesting information from Garnet failed."), MsgIcon::Question },
    { "HourOf24",
        stationsim::Fault::reply(
            "<enable>1</enable><max_running>3</max_running><total_job>0</total_job>"
            "<run_list_job>0</run_list_job><pause_list_job>0</pause_list_job>"
            "<finish_list_job>0</finish_list_job><max_download_rate>0</max_download_rate>"
            "<max_upload_rate>0</max_upload_rate><port_range_from>1</port_range_from>"
            "<port_range_to>2</port_range_to><upnp_port_forward>0</upnp_port_forward>"
            "<overwrite_list>0</overwrite_list><protocol_encryption>0</protocol_encryption>"
            "<download_type>1</download_type><s1>0</s1><s1_start_hour>24</s1_start_hour>"
            "<s1_start_min>0</s1_start_min><s1_end_hour>0</s1_end_hour><s1_end_min>0</s1_end_min>"
            "<s2>0</s2><s2_start_hour>0</s2_start_hour><s2_start_min>0</s2_start_min>"
            "<s2_end_hour>0</s2_end_hour><s2_end_min>0</s2_end_min>"),
        QStringLiteral("Requesting information from Garnet failed."), MsgIcon::Question },
};
INSTANTIATE_TEST_SUITE_P(Load, SettingsLoadFailures, ::testing::ValuesIn(kLoadFailures),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsDialog, UnreachableServerIsAConnectFailure)
{
    StartServer("1.0");
    // switchOff makes the server unreachable; only the start of the text is checked, since the
    // error code after it is not fixed here.
    ASSERT_TRUE(Server().switchOff());
    auto dialog = OpenLoaded();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("Connecting to Garnet failed, error code = ")))
        << boxes[0].text.toStdString();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

// Every way of closing the dialog while the load hangs: the load is cut off and
// its result never reaches the dialog.
struct CloseCase {
    const char* name;
    std::function<void(CPreferenceDlgBase&)> close;
};

void PrintTo(const CloseCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsClosedWhileLoading : public SettingsDialog, public ::testing::WithParamInterface<CloseCase> { };

TEST_P(SettingsClosedWhileLoading, DropTheLateResult)
{
    // The CancelOf1800 row runs against version 0.5 so that the 1800 dialog's cancel button is
    // covered too; the other rows use 1.0.
    StartServer(GetParam().name == std::string("CancelOf1800") ? "0.5" : "1.0");
    Server().setFault(Endpoint::ConfigGet, stationsim::Fault::hang());
    auto dialog = CPreferenceDlgBase::Create(*m_record, m_log);
    QSignalSpy handled(dialog.get(), &CPreferenceDlgBase::loadHandled);
    dialog->show();
    // Closing only after the server holds the request makes sure the load is in flight when the
    // dialog closes.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Server().hangingCount() == 1; }));
    GetParam().close(*dialog);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    // The aborted request ends at once, without waiting for the server.
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return !dialog->Loader().IsRunning(); }, std::chrono::seconds(2)));
    // Releasing the hung request and waiting 200 ms gives any late result time to arrive; neither
    // loadHandled nor a box may follow.
    Server().releaseHangs();
    QTest::qWait(200);
    EXPECT_EQ(handled.count(), 0);
    EXPECT_TRUE(boxes.empty());
}

// The cancel button has objectName 2; Escape and close() are the other two routes to a rejected
// dialog.
const CloseCase kCloses[] = {
    { "CancelButton",
        [](CPreferenceDlgBase& d) { d.findChild<QPushButton*>(QStringLiteral("2"))->click(); } },
    { "Escape", [](CPreferenceDlgBase& d) { QTest::keyClick(&d, Qt::Key_Escape); } },
    { "CloseButton", [](CPreferenceDlgBase& d) { d.close(); } },
    { "CancelOf1800",
        [](CPreferenceDlgBase& d) { d.findChild<QPushButton*>(QStringLiteral("2"))->click(); } },
};
INSTANTIATE_TEST_SUITE_P(EachWay, SettingsClosedWhileLoading, ::testing::ValuesIn(kCloses),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsDialog, DestroyedWhileLoadingDoesNotWaitForTheServer)
{
    StartServer("0.0");
    Server().setFault(Endpoint::ConfigGet, stationsim::Fault::hang());
    auto dialog = CPreferenceDlgBase::Create(*m_record, m_log);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Server().hangingCount() == 1; }));
    // Resetting the pointer destroys the dialog while its request still hangs; the test gets to
    // releaseHangs only if destruction does not wait for the server, and the released reply must
    // raise no box.
    dialog.reset();
    Server().releaseHangs();
    QTest::qWait(200);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SettingsDialog, ScheduleRuleAndAMinuteOutsideTheList)
{
    stationsim::ServiceSettings settings;
    // downloadType 1 makes the dialog open with 1701 checked, and a start minute of 7 still shows
    // as 7 in combo 1706.
    settings.downloadType = 1;
    settings.s1 = true;
    settings.s1StartMin = 7; // not a multiple of five
    StartServer("1.0", {}, settings);
    auto dialog = OpenLoaded();
    auto* s1 = Control<QCheckBox>(*dialog, "1703");
    auto* s2 = Control<QCheckBox>(*dialog, "1704");
    // Continuous: the periods are out of use.
    EXPECT_TRUE(Control<QRadioButton>(*dialog, "1701")->isChecked());
    EXPECT_FALSE(s1->isEnabled());
    EXPECT_FALSE(Control<QComboBox>(*dialog, "1705")->isEnabled());
    EXPECT_EQ(Control<QComboBox>(*dialog, "1706")->currentText(), QStringLiteral("7"));

    // Choosing 1702 enables both checkboxes and combo 1708 but not 1709; checking s2 enables combo
    // 1712, and going back to 1701 disables it again.
    Control<QRadioButton>(*dialog, "1702")->click();
    EXPECT_TRUE(s1->isEnabled());
    EXPECT_TRUE(s2->isEnabled());
    EXPECT_TRUE(Control<QComboBox>(*dialog, "1708")->isEnabled());
    EXPECT_FALSE(Control<QComboBox>(*dialog, "1709")->isEnabled());
    s2->click();
    EXPECT_TRUE(Control<QComboBox>(*dialog, "1712")->isEnabled());
    Control<QRadioButton>(*dialog, "1701")->click();
    EXPECT_FALSE(Control<QComboBox>(*dialog, "1712")->isEnabled());

    // Continuous still sends the periods' values, the 7 among them.
    Control<QPushButton>(*dialog, "1")->click();
    ASSERT_EQ(Targets(Endpoint::ConfigSet).size(), 1u);
    // The query still carries s2=1 from the earlier click and the start minute 7 unchanged, and
    // the simulator stores that 7.
    EXPECT_NE(Targets(Endpoint::ConfigSet)[0].find("schedule=1&s1=1&s2=1&s1_start_hr=1&s1_start_min=7&"),
        std::string::npos)
        << Targets(Endpoint::ConfigSet)[0];
    EXPECT_EQ(Server().settings().s1StartMin, 7);
}

TEST_F(SettingsDialog, HelpAsksForTheSettingsHelpPage)
{
    StartServer("0.5");
    auto dialog = OpenLoaded();
    // The help button, objectName 910, must emit helpRequested once with 910 as its argument.
    QSignalSpy help(dialog.get(), &CPreferenceDlgBase::helpRequested);
    Control<QPushButton>(*dialog, "910")->click();
    ASSERT_EQ(help.count(), 1);
    EXPECT_EQ(help.at(0).at(0).toInt(), 910);
}

} // namespace
