// The user's UI language as a Windows language id: locales of many languages and
// territories, the table's consistency, and the environment it is read from.
#include "platform/UiLanguage.h"
#include "resources/Resources.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>

#include <map>
#include <set>

namespace {

TEST(UiLanguage, LocalesAndTheirIds)
{
    // Each row pairs a locale name as QLocale reads it with the expected LANGID; the low ten bits
    // hold the primary language and the bits above the sublanguage, so all English rows end in 09
    // and differ only above it.
    const struct {
        const char* locale;
        uint16_t id;
    } cases[] = {
        { "en_US", 0x0409 },
        { "en_GB", 0x0809 },
        { "en_AU", 0x0c09 },
        { "en_CA", 0x1009 },
        { "en_IN", 0x4009 },
        { "de_DE", 0x0407 },
        { "de_AT", 0x0c07 },
        { "de_CH", 0x0807 },
        { "de_LU", 0x1007 },
        { "de_LI", 0x1407 },
        { "sv_SE", 0x041d },
        { "sv_FI", 0x081d },
        { "pl_PL", 0x0415 },
        { "tr_TR", 0x041f },
        { "fr_FR", 0x040c },
        { "fr_CA", 0x0c0c },
        { "fr_BE", 0x080c },
        { "fr_CH", 0x100c },
        { "es_ES", 0x0c0a },
        { "es_MX", 0x080a },
        { "es_AR", 0x2c0a },
        { "es_419", 0x580a },
        { "es_US", 0x540a },
        { "pt_BR", 0x0416 },
        { "pt_PT", 0x0816 },
        { "zh_CN", 0x0804 },
        { "zh_TW", 0x0404 },
        { "zh_HK", 0x0c04 },
        { "zh_SG", 0x1004 },
        { "zh_MO", 0x1404 },
        { "ja_JP", 0x0411 },
        { "ko_KR", 0x0412 },
        { "it_IT", 0x0410 },
        { "it_CH", 0x0810 },
        { "ru_RU", 0x0419 },
        { "nl_NL", 0x0413 },
        { "nl_BE", 0x0813 },
        { "uk_UA", 0x0422 },
        { "cs_CZ", 0x0405 },
        { "hu_HU", 0x040e },
        { "fi_FI", 0x040b },
        { "da_DK", 0x0406 },
        { "nb_NO", 0x0414 },
        { "nn_NO", 0x0814 },
        { "el_GR", 0x0408 },
        { "he_IL", 0x040d },
        { "ar_SA", 0x0401 },
        { "ar_EG", 0x0c01 },
        { "th_TH", 0x041e },
        { "vi_VN", 0x042a },
        { "id_ID", 0x0421 },
        { "hi_IN", 0x0439 },
        { "fa_IR", 0x0429 },
        { "fa_AF", 0x048c },
        { "ga_IE", 0x083c },
        { "cy_GB", 0x0452 },
        { "ca_ES", 0x0403 },
        { "eu_ES", 0x042d },
        { "is_IS", 0x040f },
        { "et_EE", 0x0425 },
        { "lv_LV", 0x0426 },
        { "lt_LT", 0x0427 },
        { "sk_SK", 0x041b },
        { "sl_SI", 0x0424 },
        { "hr_HR", 0x041a },
        { "ro_RO", 0x0418 },
        { "bg_BG", 0x0402 },
        { "sq_AL", 0x041c },
        { "mk_MK", 0x042f },
        { "sw_KE", 0x0441 },
        { "af_ZA", 0x0436 },
        { "zu_ZA", 0x0435 },
        { "am_ET", 0x045e },
        // Scripts that Windows gives ids of their own.
        { "sr_RS", 0x281a },
        { "sr_Latn_RS", 0x241a },
        { "sr_Latn_ME", 0x2c1a },
        { "bs_BA", 0x141a },
        { "bs_Cyrl_BA", 0x201a },
        { "az_AZ", 0x042c },
        { "az_Cyrl_AZ", 0x082c },
        { "uz_UZ", 0x0443 },
        { "uz_Cyrl_UZ", 0x0843 },
        { "mn_MN", 0x0450 },
        { "pa_IN", 0x0446 },
        { "pa_PK", 0x0846 },
        // A territory without an id of its own: the language's main id; a script
        // without one: the script's main id.
        { "de_BE", 0x0407 },
        { "en_DE", 0x0409 },
        { "pt_AO", 0x0416 },
        { "es_GQ", 0x0c0a },
        { "sv_AX", 0x041d },
        { "zh_Hant_US", 0x0404 },
        { "zh_Hans_US", 0x0804 },
        { "sr_Latn_XK", 0x241a },
        { "ar_SD", 0x0401 },
        // Languages that Windows has no id for.
        { "eo", kLangCustomUnspecified },
        { "ia", kLangCustomUnspecified },
        { "ast_ES", kLangCustomUnspecified },
        // No language at all.
        { "C", 0x0409 },
    };
    for (const auto& c : cases) {
        // All rows share one EXPECT, so the trace names the locale of a failing row.
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(UiLanguageId(QLocale(QString::fromLatin1(c.locale))), c.id);
    }
    // The C locale built directly, beside the "C" row that goes through parsing; both must give US
    // English.
    EXPECT_EQ(UiLanguageId(QLocale::c()), 0x0409);
    // The file name is the id as four lowercase hex digits with a 0x prefix, leading zero kept, so
    // 0x041d gives 0x041d.dll.
    EXPECT_EQ(LanguageFileName(UiLanguageId(QLocale(QStringLiteral("sv_SE")))), QStringLiteral("0x041d.dll"));
    EXPECT_EQ(LanguageFileName(UiLanguageId(QLocale(QStringLiteral("de_AT")))), QStringLiteral("0x0c07.dll"));
}

// Every row is what Qt makes of its tag (a misspelt code would never be found),
// each tag and each id is listed once, and the ids of one language share its
// primary language.
TEST(UiLanguage, TableIsConsistent)
{
    // Catches a tag that is listed twice.
    std::set<std::string> tags;
    // Maps each id of a full row to its first tag, so a clash can name both rows.
    std::map<uint16_t, std::string> ids;
    // Holds, for each language code, the primary-language bits of the first row seen; later rows
    // of that code are compared against it.
    std::map<std::string, int> primaries;
    for (const LanguageIdRow* row = LanguageIdRowsBegin(); row != LanguageIdRowsEnd(); ++row) {
        const std::string tag = row->tag;
        SCOPED_TRACE(tag);
        EXPECT_TRUE(tags.insert(tag).second) << "listed twice";
        const QString name = QString::fromLatin1(row->tag);
        // Tags use '-' as separator, so "sr-Latn-RS" splits into language, script and territory.
        const QStringList parts = name.split(QLatin1Char('-'));
        // Rows without a territory are defaults of a language or a script, and may
        // share the id of a full row.
        const bool full = parts.size() > 1 && !(parts.size() == 2 && parts[1].size() == 4);
        // "de-AT" is full; "sr-Latn" has a four-letter script as its second part and "de" has one
        // part, so those two are defaults, and their ids are not checked for uniqueness.
        if (full) {
            // The bool from emplace says whether the id is new; if it is not, it->second is the
            // tag that took it first.
            const auto [it, fresh] = ids.emplace(row->id, tag);
            EXPECT_TRUE(fresh) << "id " << row->id << " also of " << it->second;
        }
        // Windows counts Dari (Persian in Afghanistan) as a language of its own.
        const bool dari = tag == "fa-AF";
        // id & 0x3ff keeps the primary language: 0x0c07 for de-AT gives 0x07, the same as 0x0407
        // for de-DE.
        const auto [it, fresh] = primaries.emplace(parts[0].toStdString(), row->id & 0x3ff);
        // fa_AF is expected as 0x048c, whose primary bits 0x8c differ from 0x29 for fa_IR, so that
        // one row skips the comparison.
        if (!fresh && !dari) {
            EXPECT_EQ(row->id & 0x3ff, it->second) << "primary language differs within " << it->first;
        }
        // A row whose primary part is zero would name no language at all.
        EXPECT_NE(row->id & 0x3ff, 0) << "no primary language";

        // QLocale is given '_' separators, as in the first test; if Qt takes a misspelt code for
        // some other language, languageToCode shows the difference.
        const QLocale locale(QString(name).replace(QLatin1Char('-'), QLatin1Char('_')));
        EXPECT_EQ(QLocale::languageToCode(locale.language()), parts[0]);
        // Looking the locale up again must land on this row; a row hidden by an earlier match
        // would fail here.
        EXPECT_EQ(UiLanguageId(locale), row->id) << "the row is never reached";
    }
}

// Sets the locale variables for one case and puts back what was there.
class EnvironmentGuard {
public:
    // Saves all four variables before Set changes any; an unset one comes back as a null
    // QByteArray.
    EnvironmentGuard()
    {
        for (const char* name : kNames)
            m_saved.insert(name, qgetenv(name));
    }
    ~EnvironmentGuard()
    {
        // A null saved value is unset again, and any other value, an empty one included, is put
        // back.
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
            if (it.value().isNull())
                qunsetenv(it.key());
            else
                qputenv(it.key(), it.value());
        }
    }
    // A null pointer unsets the variable, so each case runs with exactly the four values it lists
    // and nothing left by an earlier case or by the shell.
    void Set(const char* all, const char* messages, const char* lang, const char* language)
    {
        const char* values[] = { all, messages, lang, language };
        for (int i = 0; i < 4; ++i) {
            if (values[i])
                qputenv(kNames[i], values[i]);
            else
                qunsetenv(kNames[i]);
        }
    }

private:
    // Set takes its arguments in this same order.
    static constexpr const char* kNames[] = { "LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE" };
    // Keyed by the pointers in kNames; only those pointers are ever inserted, so comparing keys by
    // address is enough.
    QHash<const char*, QByteArray> m_saved;
};

TEST(UiLanguage, ReadFromTheEnvironment)
{
    // The rows show LC_ALL over LC_MESSAGES over LANG, empty values treated as unset, C and POSIX
    // giving US English even when LANGUAGE is set, LANGUAGE's first entry otherwise winning over
    // LANG, and @latin or @cyrillic choosing the script.
    const struct {
        const char* what;
        const char* all;
        const char* messages;
        const char* lang;
        const char* language;
        uint16_t id;
    } cases[] = {
        { "nothing set", nullptr, nullptr, nullptr, nullptr, 0x0409 },
        { "LANG", nullptr, nullptr, "sv_SE.UTF-8", nullptr, 0x041d },
        { "LC_MESSAGES over LANG", nullptr, "pl_PL.UTF-8", "sv_SE.UTF-8", nullptr, 0x0415 },
        { "LC_ALL over both", "tr_TR.UTF-8", "pl_PL.UTF-8", "sv_SE.UTF-8", nullptr, 0x041f },
        { "empty values are unset", "", "", "de_AT.UTF-8", nullptr, 0x0c07 },
        { "C", nullptr, nullptr, "C", "de", 0x0409 },
        { "POSIX", "POSIX", nullptr, "de_DE", nullptr, 0x0409 },
        { "C.UTF-8", nullptr, nullptr, "C.UTF-8", nullptr, 0x0409 },
        { "LANGUAGE with another language", nullptr, nullptr, "de_DE.UTF-8", "sv:de", 0x041d },
        { "LANGUAGE with a territory", nullptr, nullptr, "de_DE.UTF-8", "de_AT:de", 0x0c07 },
        { "LANGUAGE saying less", nullptr, nullptr, "de_CH.UTF-8", "de", 0x0807 },
        { "modifier chooses the script", nullptr, nullptr, "sr_RS.UTF-8@latin", nullptr, 0x241a },
        { "Cyrillic Uzbek", nullptr, nullptr, "uz_UZ@cyrillic", nullptr, 0x0843 },
        { "other modifiers are ignored", nullptr, nullptr, "de_DE@euro", nullptr, 0x0407 },
        { "a language without an id", nullptr, nullptr, "eo.UTF-8", nullptr, kLangCustomUnspecified },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new guard in each pass restores the variables when that pass ends, so a failing case
        // cannot carry its settings into the next.
        EnvironmentGuard guard;
        guard.Set(c.all, c.messages, c.lang, c.language);
        // Called after each Set, so every row needs the result to follow the variables as they are
        // at the moment of the call.
        EXPECT_EQ(GetUILanguage(), c.id);
    }
}

} // namespace
