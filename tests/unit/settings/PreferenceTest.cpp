// Reading the settings reply per variant, checking the dialog's fields, and the
// save request each variant sends.
#include "settings/NASPreference.h"
#include "settings/PreferenceForm.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Builds a successful DL_Config reply with every element in a fixed order, then appends extra just
// before the closing tag. leaveOut drops the entry that starts with "<name>". For "s1" and "s2"
// that entry is the whole schedule group, because the group begins with that tag.
QString Reply(const QString& extra = QString(), const QString& leaveOut = QString())
{
    const QStringList elements = {
        QStringLiteral("<enable>true</enable>"),
        QStringLiteral("<max_running>3</max_running>"),
        QStringLiteral("<total_job>5</total_job>"),
        QStringLiteral("<run_list_job>2</run_list_job>"),
        QStringLiteral("<pause_list_job>1</pause_list_job>"),
        QStringLiteral("<finish_list_job>2</finish_list_job>"),
        QStringLiteral("<max_download_rate>100</max_download_rate>"),
        QStringLiteral("<max_upload_rate>20</max_upload_rate>"),
        QStringLiteral("<port_range_from>6881</port_range_from>"),
        QStringLiteral("<port_range_to>6889</port_range_to>"),
        QStringLiteral("<sharetime>24</sharetime>"),
        QStringLiteral("<upnp_port_forward>1</upnp_port_forward>"),
        QStringLiteral("<overwrite_list>0</overwrite_list>"),
        QStringLiteral("<protocol_encryption>1</protocol_encryption>"),
        QStringLiteral("<download_type>2</download_type>"),
        QStringLiteral("<s1>1</s1><s1_start_hour>1</s1_start_hour><s1_start_min>5</s1_start_min>"
                       "<s1_end_hour>7</s1_end_hour><s1_end_min>30</s1_end_min>"),
        QStringLiteral("<s2>0</s2><s2_start_hour>22</s2_start_hour><s2_start_min>0</s2_start_min>"
                       "<s2_end_hour>23</s2_end_hour><s2_end_min>55</s2_end_min>"),
    };
    QString reply = QStringLiteral("<DL_Config><result>success</result>");
    for (const QString& element : elements) {
        // The closing '>' in the match keeps a name from also hitting longer tags that start with
        // it.
        if (!leaveOut.isEmpty() && element.startsWith(QLatin1Char('<') + leaveOut + QLatin1Char('>')))
            continue;
        reply += element;
    }
    return reply + extra + QStringLiteral("</DL_Config>");
}

// Numeric settings stay as text; flags of 1 or 0 become booleans; the download type and schedule
// parts are read as integers.
TEST(NASPreference, ReadsEveryElementOfTheRichestVariant)
{
    NASPreference pref;
    ASSERT_TRUE(ParseNASPreference(Reply(), PreferenceVariant::V10, pref));
    EXPECT_EQ(pref.max_running, QStringLiteral("3"));
    EXPECT_EQ(pref.total_job, QStringLiteral("5"));
    EXPECT_EQ(pref.max_download_rate, QStringLiteral("100"));
    EXPECT_EQ(pref.port_range_from, QStringLiteral("6881"));
    EXPECT_EQ(pref.port_range_to, QStringLiteral("6889"));
    EXPECT_TRUE(pref.upnp_port_forward);
    EXPECT_FALSE(pref.overwrite_list);
    EXPECT_TRUE(pref.protocol_encryption);
    EXPECT_EQ(pref.download_type, 2);
    EXPECT_EQ(pref.s1.used, 1);
    EXPECT_EQ(pref.s1.startMin, 5);
    EXPECT_EQ(pref.s1.endMin, 30);
    EXPECT_EQ(pref.s2.used, 0);
    EXPECT_EQ(pref.s2.endMin, 55);
}

// toUpper also turns the values "success" and "true" into capitals, and parsing still succeeds,
// with the same results as the lower-case reply.
TEST(NASPreference, TagsInCapitalsReadLikeLowerCase)
{
    NASPreference lower, upper;
    ASSERT_TRUE(ParseNASPreference(Reply(), PreferenceVariant::V10, lower));
    ASSERT_TRUE(ParseNASPreference(Reply().toUpper(), PreferenceVariant::V10, upper));
    EXPECT_EQ(upper.max_running, lower.max_running);
    EXPECT_EQ(upper.s1.startMin, lower.s1.startMin);
    EXPECT_EQ(upper.download_type, 2);
}

struct ReplyCase {
    const char* name;
    PreferenceVariant variant;
    const char* leaveOut; // element left out of the reply
    const char* extra; // text put in front of the others (the first element wins)
    bool readable;
};

// Makes gtest print the case name instead of the raw bytes of the structure.
void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

class PreferenceReplies : public ::testing::TestWithParam<ReplyCase> { };

TEST_P(PreferenceReplies, NeedWhatTheVariantReads)
{
    const ReplyCase& c = GetParam();
    QString reply = Reply(QString(), QString::fromLatin1(c.leaveOut));
    // The extra text goes just after the opening root tag and before every default element, so the
    // parser meets it first.
    reply.insert(reply.indexOf(QStringLiteral("<result>")), QString::fromLatin1(c.extra));
    NASPreference pref;
    EXPECT_EQ(ParseNASPreference(reply, c.variant, pref), c.readable);
}

// These rows show what each variant requires. V00 requires total_job but neither sharetime nor the
// schedule. V05 requires sharetime but not the ports. V10 requires the schedule and encryption
// elements. Hours of 24 and -1 and a minute of 60 make the reply unreadable, while a minute of 7
// is accepted.
const ReplyCase kReplies[] = {
    { "TotalJobMissing", PreferenceVariant::V00, "total_job", "", false },
    { "PortsNotNeededBy05", PreferenceVariant::V05, "port_range_from", "", true },
    { "SharetimeNeededBy05", PreferenceVariant::V05, "sharetime", "", false },
    { "SharetimeNotNeededBy00", PreferenceVariant::V00, "sharetime", "", true },
    { "ScheduleNotNeededBy00", PreferenceVariant::V00, "s1", "", true },
    { "ScheduleNeededBy10", PreferenceVariant::V10, "s2", "", false },
    { "EncryptionNeededBy10", PreferenceVariant::V10, "protocol_encryption", "", false },
    { "HourOf24Unreadable", PreferenceVariant::V10, "", "<s1_start_hour>24</s1_start_hour>", false },
    { "MinuteOf60Unreadable", PreferenceVariant::V10, "", "<s2_end_min>60</s2_end_min>", false },
    { "MinuteOf7Readable", PreferenceVariant::V10, "", "<s1_start_min>7</s1_start_min>", true },
    { "NegativeHourUnreadable", PreferenceVariant::V10, "", "<s2_start_hour>-1</s2_start_hour>", false },
};
// Each case is named after its name member; gtest requires these names to be unique and made only
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Variants, PreferenceReplies, ::testing::ValuesIn(kReplies),
    [](const auto& info) { return std::string(info.param.name); });

// Both elements are put in front of the root tag and still win as the first occurrence, so the
// parser searches the whole text. A download type of 7 reads as 0, and "01" is not read as a set
// flag.
TEST(NASPreference, OddDownloadTypeIsContinuousAndFlagsNeedExactlyOne)
{
    NASPreference pref;
    const QString reply
        = QStringLiteral("<download_type>7</download_type><upnp_port_forward>01</upnp_port_forward>")
        + Reply();
    ASSERT_TRUE(ParseNASPreference(reply, PreferenceVariant::V10, pref));
    EXPECT_EQ(pref.download_type, 0);
    EXPECT_FALSE(pref.upnp_port_forward);
}

// The dialog texts for one case, and the string id the validation must return; 0 means accepted.
struct FormCase {
    const char* name;
    PreferenceVariant variant;
    const char* maxNum;
    const char* down;
    const char* up;
    const char* from;
    const char* to;
    const char* share;
    int refusal;
};

void PrintTo(const FormCase& c, std::ostream* os)
{
    *os << c.name;
}

class PreferenceValidation : public ::testing::TestWithParam<FormCase> { };

TEST_P(PreferenceValidation, RefusesWithTheFieldsString)
{
    const FormCase& c = GetParam();
    PreferenceForm form;
    form.maxNum = QString::fromLatin1(c.maxNum);
    form.maxDownRate = QString::fromLatin1(c.down);
    form.maxUpRate = QString::fromLatin1(c.up);
    form.portFrom = QString::fromLatin1(c.from);
    form.portTo = QString::fromLatin1(c.to);
    form.shareTime = QString::fromLatin1(c.share);
    // The form is passed so the validation can change it; the filling test below relies on that.
    EXPECT_EQ(ValidatePreferenceForm(c.variant, form), c.refusal);
}

// In these rows the task limit must lie between 1 and 10, otherwise 10062. Ports up to 65535 pass,
// a first port above the last also passes, and 65536 gives 10063. A download rate of 5 gives 10064
// while 10 passes. An upload rate of 5 passes while 65536 gives 10074. Digit strings too long for
// an integer are refused, not wrapped. Non-digit port or share-time text gives 10063. V05 ignores
// the ports.
const FormCase kForms[] = {
    { "AllGood", PreferenceVariant::V10, "3", "0", "0", "6881", "6889", "", 0 },
    { "MaxNumEmpty", PreferenceVariant::V00, "", "0", "0", "1", "2", "", 10062 },
    { "MaxNum11", PreferenceVariant::V00, "11", "0", "0", "1", "2", "", 10062 },
    { "MaxNum0", PreferenceVariant::V05, "0", "0", "0", "", "", "1", 10062 },
    { "Port65536", PreferenceVariant::V10, "3", "0", "0", "65536", "2", "", 10063 },
    { "Port65535Passes", PreferenceVariant::V10, "3", "0", "0", "65535", "65535", "", 0 },
    { "FirstPortAboveLastPasses", PreferenceVariant::V00, "3", "0", "0", "9000", "10", "", 0 },
    { "DownRate5", PreferenceVariant::V10, "3", "5", "0", "1", "2", "", 10064 },
    { "DownRate10Passes", PreferenceVariant::V05, "3", "10", "0", "", "", "", 0 },
    { "UpRate5Passes", PreferenceVariant::V05, "3", "0", "5", "", "", "", 0 },
    { "UpRate65536", PreferenceVariant::V00, "3", "0", "65536", "1", "2", "", 10074 },
    { "HugeNumberNoOverflow", PreferenceVariant::V00, "3", "0", "99999999999999999999999", "1", "2", "",
        10074 },
    { "Pasted18DigitsStayRefused", PreferenceVariant::V00, "3", "184467440737095516", "0", "1", "2", "",
        10064 },
    { "ServerSentLetters", PreferenceVariant::V00, "3", "0", "0", "1&x=2", "2", "", 10063 },
    { "ShareTimeLetters", PreferenceVariant::V05, "3", "0", "0", "", "", "1a", 10063 },
    { "PortsIgnoredBy05", PreferenceVariant::V05, "3", "0", "0", "99999", "", "", 0 },
};
INSTANTIATE_TEST_SUITE_P(Fields, PreferenceValidation, ::testing::ValuesIn(kForms),
    [](const auto& info) { return std::string(info.param.name); });

// The empty task limit is refused with 10062, yet the call has already written "1" into it and "0"
// into the empty rate and port fields, so a second identical call passes.
TEST(PreferenceValidation, EmptyFieldsAreFilledEvenWhenRefused)
{
    PreferenceForm form;
    form.maxDownRate = QStringLiteral("50");
    EXPECT_EQ(ValidatePreferenceForm(PreferenceVariant::V10, form), 10062);
    EXPECT_EQ(form.maxNum, QStringLiteral("1"));
    EXPECT_EQ(form.maxUpRate, QStringLiteral("0"));
    EXPECT_EQ(form.portFrom, QStringLiteral("0"));
    EXPECT_EQ(form.maxDownRate, QStringLiteral("50"));
    // A second OK passes with the filled-in values.
    EXPECT_EQ(ValidatePreferenceForm(PreferenceVariant::V10, form), 0);

    PreferenceForm share;
    share.maxNum = QStringLiteral("2");
    // V05 fills the empty share time with "0" but leaves the ports empty, since this variant does
    // not use them.
    EXPECT_EQ(ValidatePreferenceForm(PreferenceVariant::V05, share), 0);
    EXPECT_EQ(share.shareTime, QStringLiteral("0"));
    EXPECT_TRUE(share.portFrom.isEmpty());
}

// V00 sends the task limit, rates, ports and UPnP flag. V05 replaces the ports with sharetime. V10
// adds overwritelist, encrypt, the schedule flags and the eight schedule numbers. The overwrite
// flag is set on the form, yet only V10 sends it.
TEST(PreferenceSavePath, EachVariantHasItsTemplate)
{
    PreferenceForm f;
    f.maxNum = QStringLiteral("4");
    f.maxDownRate = QStringLiteral("100");
    f.maxUpRate = QStringLiteral("0");
    f.portFrom = QStringLiteral("6881");
    f.portTo = QStringLiteral("6889");
    f.shareTime = QStringLiteral("12");
    f.upnp = true;
    f.overwrite = true;
    f.daily = false;
    f.s1 = true;
    // Start hour, start minute, end hour and end minute of s1, then the same four for s2; they
    // appear in this order as the s1_ and s2_ parameters.
    const int schedule[8] = { 1, 5, 7, 30, 22, 0, 23, 55 };
    std::copy(std::begin(schedule), std::end(schedule), f.schedule);
    EXPECT_EQ(PreferenceSavePath(PreferenceVariant::V00, f),
        QStringLiteral(
            "/cgi-bin/Drover/DL_Config_bt.cgi?todo=set&maxnum=4&maxdownrate=100&maxuprate=0&portfrom=6881&"
            "portto=6889&upnpportforward=1"));
    EXPECT_EQ(PreferenceSavePath(PreferenceVariant::V10, f),
        QStringLiteral(
            "/cgi-bin/Drover/DL_Config_bt.cgi?todo=set&maxnum=4&overwritelist=1&maxdownrate=100&"
            "maxuprate=0&portfrom=6881&portto=6889&upnpportforward=1&encrypt=0&schedule=1&s1=1&s2=0&"
            "s1_start_hr=1&s1_start_min=5&s1_end_hr=7&s1_end_min=30&s2_start_hr=22&s2_start_min=0&"
            "s2_end_hr=23&s2_end_min=55"));
    EXPECT_EQ(PreferenceSavePath(PreferenceVariant::V05, f),
        QStringLiteral(
            "/cgi-bin/Drover/DL_Config_bt.cgi?todo=set&maxnum=4&maxdownrate=100&maxuprate=0&sharetime=12&"
            "upnpportforward=1"));
}

} // namespace
