#include "platform/UiLanguage.h"

#include <QHash>
#include <QStringList>

#include <iterator>

namespace {

// Windows language ids by language tag. An id is (sublanguage << 10) | primary
// language; every row of one language shares the primary language, except that
// Windows counts Dari (Persian in Afghanistan) as a language of its own. The first row
// of a language is its main id, used for territories without an id of their own;
// a row with a script but no territory is the main id of that script. Only
// languages for which Qt has locale data are listed: no other can be the user's.
// clang-format off
constexpr LanguageIdRow kRows[] = {
    { "af-ZA", 0x0436 }, // Afrikaans
    { "am-ET", 0x045e }, // Amharic
    { "ar-SA", 0x0401 }, { "ar-IQ", 0x0801 }, { "ar-EG", 0x0c01 }, { "ar-LY", 0x1001 },
    { "ar-DZ", 0x1401 }, { "ar-MA", 0x1801 }, { "ar-TN", 0x1c01 }, { "ar-OM", 0x2001 },
    { "ar-YE", 0x2401 }, { "ar-SY", 0x2801 }, { "ar-JO", 0x2c01 }, { "ar-LB", 0x3001 },
    { "ar-KW", 0x3401 }, { "ar-AE", 0x3801 }, { "ar-BH", 0x3c01 }, { "ar-QA", 0x4001 },
    { "arn-CL", 0x047a }, // Mapuche
    { "as-IN", 0x044d }, // Assamese
    { "az-Latn-AZ", 0x042c }, { "az-Cyrl-AZ", 0x082c }, // Azerbaijani
    { "ba-RU", 0x046d }, // Bashkir
    { "be-BY", 0x0423 }, // Belarusian
    { "bg-BG", 0x0402 }, // Bulgarian
    { "bn-IN", 0x0445 }, { "bn-BD", 0x0845 }, // Bangla
    { "bo-CN", 0x0451 }, // Tibetan
    { "br-FR", 0x047e }, // Breton
    { "bs-Latn-BA", 0x141a }, { "bs-Cyrl-BA", 0x201a }, // Bosnian
    { "ca-ES", 0x0403 }, // Catalan
    { "chr-US", 0x045c }, // Cherokee
    { "ckb-IQ", 0x0492 }, // Central Kurdish
    { "co-FR", 0x0483 }, // Corsican
    { "cs-CZ", 0x0405 }, // Czech
    { "cy-GB", 0x0452 }, // Welsh
    { "da-DK", 0x0406 }, // Danish
    { "de-DE", 0x0407 }, { "de-CH", 0x0807 }, { "de-AT", 0x0c07 }, { "de-LU", 0x1007 },
    { "de-LI", 0x1407 },
    { "dsb-DE", 0x082e }, // Lower Sorbian
    { "dv-MV", 0x0465 }, // Divehi
    { "dz-BT", 0x0c51 }, // Dzongkha
    { "el-GR", 0x0408 }, // Greek
    { "en-US", 0x0409 }, { "en-GB", 0x0809 }, { "en-AU", 0x0c09 }, { "en-CA", 0x1009 },
    { "en-NZ", 0x1409 }, { "en-IE", 0x1809 }, { "en-ZA", 0x1c09 }, { "en-JM", 0x2009 },
    { "en-BZ", 0x2809 }, { "en-TT", 0x2c09 }, { "en-ZW", 0x3009 }, { "en-PH", 0x3409 },
    { "en-HK", 0x3c09 }, { "en-IN", 0x4009 }, { "en-MY", 0x4409 },
    { "en-SG", 0x4809 }, { "en-AE", 0x4c09 },
    { "es-ES", 0x0c0a }, { "es-MX", 0x080a }, { "es-GT", 0x100a }, { "es-CR", 0x140a },
    { "es-PA", 0x180a }, { "es-DO", 0x1c0a }, { "es-VE", 0x200a }, { "es-CO", 0x240a },
    { "es-PE", 0x280a }, { "es-AR", 0x2c0a }, { "es-EC", 0x300a }, { "es-CL", 0x340a },
    { "es-UY", 0x380a }, { "es-PY", 0x3c0a }, { "es-BO", 0x400a }, { "es-SV", 0x440a },
    { "es-HN", 0x480a }, { "es-NI", 0x4c0a }, { "es-PR", 0x500a }, { "es-US", 0x540a },
    { "es-419", 0x580a }, { "es-CU", 0x5c0a },
    { "et-EE", 0x0425 }, // Estonian
    { "eu-ES", 0x042d }, // Basque
    { "fa-IR", 0x0429 }, { "fa-AF", 0x048c }, // Persian; Dari in Afghanistan
    { "ff-Latn-SN", 0x0867 }, { "ff-Latn-NG", 0x0467 }, // Fulah
    { "fi-FI", 0x040b }, // Finnish
    { "fil-PH", 0x0464 }, // Filipino
    { "fo-FO", 0x0438 }, // Faroese
    { "fr-FR", 0x040c }, { "fr-BE", 0x080c }, { "fr-CA", 0x0c0c }, { "fr-CH", 0x100c },
    { "fr-LU", 0x140c }, { "fr-MC", 0x180c }, { "fr-RE", 0x200c }, { "fr-CD", 0x240c },
    { "fr-SN", 0x280c }, { "fr-CM", 0x2c0c }, { "fr-CI", 0x300c }, { "fr-ML", 0x340c },
    { "fr-MA", 0x380c }, { "fr-HT", 0x3c0c },
    { "fy-NL", 0x0462 }, // Western Frisian
    { "ga-IE", 0x083c }, // Irish
    { "gd-GB", 0x0491 }, // Scottish Gaelic
    { "gl-ES", 0x0456 }, // Galician
    { "gsw-FR", 0x0484 }, // Alsatian
    { "gu-IN", 0x0447 }, // Gujarati
    { "ha-NG", 0x0468 }, // Hausa
    { "haw-US", 0x0475 }, // Hawaiian
    { "he-IL", 0x040d }, // Hebrew
    { "hi-IN", 0x0439 }, // Hindi
    { "hr-HR", 0x041a }, { "hr-BA", 0x101a }, // Croatian
    { "hsb-DE", 0x042e }, // Upper Sorbian
    { "hu-HU", 0x040e }, // Hungarian
    { "hy-AM", 0x042b }, // Armenian
    { "id-ID", 0x0421 }, // Indonesian
    { "ig-NG", 0x0470 }, // Igbo
    { "ii-CN", 0x0478 }, // Yi
    { "is-IS", 0x040f }, // Icelandic
    { "it-IT", 0x0410 }, { "it-CH", 0x0810 },
    { "iu-Cans-CA", 0x045d }, { "iu-Latn-CA", 0x085d }, // Inuktitut
    { "ja-JP", 0x0411 }, // Japanese
    { "ka-GE", 0x0437 }, // Georgian
    { "kk-KZ", 0x043f }, // Kazakh
    { "kl-GL", 0x046f }, // Kalaallisut
    { "km-KH", 0x0453 }, // Khmer
    { "kn-IN", 0x044b }, // Kannada
    { "ko-KR", 0x0412 }, // Korean
    { "kok-IN", 0x0457 }, // Konkani
    { "ks-Arab", 0x0460 }, { "ks-Deva-IN", 0x0860 }, // Kashmiri
    { "ky-KG", 0x0440 }, // Kyrgyz
    { "la", 0x0476 }, // Latin
    { "lb-LU", 0x046e }, // Luxembourgish
    { "lo-LA", 0x0454 }, // Lao
    { "lt-LT", 0x0427 }, // Lithuanian
    { "lv-LV", 0x0426 }, // Latvian
    { "mi-NZ", 0x0481 }, // Maori
    { "mk-MK", 0x042f }, // Macedonian
    { "ml-IN", 0x044c }, // Malayalam
    { "mn-Cyrl-MN", 0x0450 }, { "mn-Mong-CN", 0x0850 }, // Mongolian
    { "mni-IN", 0x0458 }, // Manipuri
    { "moh-CA", 0x047c }, // Mohawk
    { "mr-IN", 0x044e }, // Marathi
    { "ms-MY", 0x043e }, { "ms-BN", 0x083e }, // Malay
    { "mt-MT", 0x043a }, // Maltese
    { "my-MM", 0x0455 }, // Burmese
    { "nb-NO", 0x0414 }, // Norwegian Bokmål
    { "ne-NP", 0x0461 }, { "ne-IN", 0x0861 }, // Nepali
    { "nl-NL", 0x0413 }, { "nl-BE", 0x0813 },
    { "nn-NO", 0x0814 }, // Norwegian Nynorsk
    { "nso-ZA", 0x046c }, // Northern Sotho
    { "oc-FR", 0x0482 }, // Occitan
    { "om-ET", 0x0472 }, // Oromo
    { "or-IN", 0x0448 }, // Odia
    { "pa-Guru-IN", 0x0446 }, { "pa-Arab-PK", 0x0846 }, // Punjabi
    { "pl-PL", 0x0415 }, // Polish
    { "ps-AF", 0x0463 }, // Pashto
    { "pt-BR", 0x0416 }, { "pt-PT", 0x0816 },
    { "qu-BO", 0x046b }, { "qu-EC", 0x086b }, { "qu-PE", 0x0c6b }, // Quechua
    { "quc-GT", 0x0486 }, // Kʼicheʼ
    { "rm-CH", 0x0417 }, // Romansh
    { "ro-RO", 0x0418 }, { "ro-MD", 0x0818 },
    { "ru-RU", 0x0419 }, { "ru-MD", 0x0819 },
    { "rw-RW", 0x0487 }, // Kinyarwanda
    { "sa-IN", 0x044f }, // Sanskrit
    { "sah-RU", 0x0485 }, // Sakha
    { "sd-Arab-PK", 0x0859 }, { "sd-Deva-IN", 0x0459 }, // Sindhi
    { "se-NO", 0x043b }, { "se-SE", 0x083b }, { "se-FI", 0x0c3b }, // Northern Sami
    { "si-LK", 0x045b }, // Sinhala
    { "sk-SK", 0x041b }, // Slovak
    { "sl-SI", 0x0424 }, // Slovenian
    { "sma-SE", 0x1c3b }, // Southern Sami
    { "smj-SE", 0x143b }, // Lule Sami
    { "smn-FI", 0x243b }, // Inari Sami
    { "sms-FI", 0x203b }, // Skolt Sami
    { "so-SO", 0x0477 }, // Somali
    { "sq-AL", 0x041c }, // Albanian
    { "sr-Cyrl-RS", 0x281a }, { "sr-Latn-RS", 0x241a }, { "sr-Cyrl-ME", 0x301a },
    { "sr-Latn-ME", 0x2c1a }, { "sr-Cyrl-BA", 0x1c1a }, { "sr-Latn-BA", 0x181a }, // Serbian
    { "st-ZA", 0x0430 }, // Southern Sotho
    { "sv-SE", 0x041d }, { "sv-FI", 0x081d },
    { "sw-KE", 0x0441 }, // Swahili
    { "syr", 0x045a }, // Syriac
    { "ta-IN", 0x0449 }, { "ta-LK", 0x0849 }, // Tamil
    { "te-IN", 0x044a }, // Telugu
    { "tg-TJ", 0x0428 }, // Tajik
    { "th-TH", 0x041e }, // Thai
    { "ti-ET", 0x0473 }, { "ti-ER", 0x0873 }, // Tigrinya
    { "tk-TM", 0x0442 }, // Turkmen
    { "tn-ZA", 0x0432 }, // Tswana
    { "tr-TR", 0x041f }, // Turkish
    { "ts-ZA", 0x0431 }, // Tsonga
    { "tt-RU", 0x0444 }, // Tatar
    { "tzm-Latn-DZ", 0x085f }, // Central Atlas Tamazight
    { "ug-CN", 0x0480 }, // Uyghur
    { "uk-UA", 0x0422 }, // Ukrainian
    { "ur-PK", 0x0420 }, { "ur-IN", 0x0820 }, // Urdu
    { "uz-Latn-UZ", 0x0443 }, { "uz-Cyrl-UZ", 0x0843 }, // Uzbek
    { "ve-ZA", 0x0433 }, // Venda
    { "vi-VN", 0x042a }, // Vietnamese
    { "wo-SN", 0x0488 }, // Wolof
    { "xh-ZA", 0x0434 }, // Xhosa
    { "yi", 0x043d }, // Yiddish
    { "yo-NG", 0x046a }, // Yoruba
    { "zh-CN", 0x0804 }, { "zh-TW", 0x0404 }, { "zh-HK", 0x0c04 }, { "zh-SG", 0x1004 },
    { "zh-MO", 0x1404 }, { "zh-Hans", 0x0804 }, { "zh-Hant", 0x0404 }, // Chinese
    { "zu-ZA", 0x0435 }, // Zulu
};
// clang-format on

bool IsScriptCode(const QString& part)
{
    return part.size() == 4 && part[0].isUpper();
}

// Every row under its own tag; besides, the first row of a language under the bare
// language code and the first row of a script under "language-Script".
QHash<QString, uint16_t> BuildIndex()
{
    QHash<QString, uint16_t> index;
    for (const LanguageIdRow& row : kRows) {
        const QString tag = QString::fromLatin1(row.tag);
        index.insert(tag, row.id);
        const QStringList parts = tag.split(QLatin1Char('-'));
        if (!index.contains(parts[0]))
            index.insert(parts[0], row.id);
        if (parts.size() > 1 && IsScriptCode(parts[1])) {
            const QString languageScript = parts[0] + QLatin1Char('-') + parts[1];
            if (!index.contains(languageScript))
                index.insert(languageScript, row.id);
        }
    }
    return index;
}

} // namespace

const LanguageIdRow* LanguageIdRowsBegin()
{
    return std::begin(kRows);
}

const LanguageIdRow* LanguageIdRowsEnd()
{
    return std::end(kRows);
}

uint16_t UiLanguageId(const QLocale& locale)
{
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return kLangEnglishUnitedStates;
    static const QHash<QString, uint16_t> index = BuildIndex(); // thread-safe initialisation
    const QString language = QLocale::languageToCode(locale.language());
    const QString script
        = locale.script() == QLocale::AnyScript ? QString() : QLocale::scriptToCode(locale.script());
    const QString territory = locale.territory() == QLocale::AnyTerritory
        ? QString()
        : QLocale::territoryToCode(locale.territory());
    QStringList candidates;
    if (!script.isEmpty() && !territory.isEmpty())
        candidates << language + QLatin1Char('-') + script + QLatin1Char('-') + territory;
    if (!territory.isEmpty())
        candidates << language + QLatin1Char('-') + territory;
    if (!script.isEmpty())
        candidates << language + QLatin1Char('-') + script;
    candidates << language;
    for (const QString& candidate : candidates) {
        const auto it = index.constFind(candidate);
        if (it != index.cend())
            return *it;
    }
    return kLangCustomUnspecified;
}

namespace {

// "language_TERRITORY.codeset@modifier" without the code set; the modifier apart.
QString LocaleNameOnly(const QString& value, QString* modifier)
{
    QString name = value;
    const qsizetype at = name.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        *modifier = name.mid(at + 1);
        name.truncate(at);
    }
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return name;
}

} // namespace

QLocale UiLocaleFromEnvironment()
{
    QString value;
    for (const char* variable : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            break;
    }
    QString modifier;
    QString name = LocaleNameOnly(value, &modifier);
    if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX"))
        return QLocale::c();
    // The preferred message languages, when the first of them says more than the
    // locale (a territory) or names another language.
    const QString preferred = qEnvironmentVariable("LANGUAGE").section(QLatin1Char(':'), 0, 0);
    if (!preferred.isEmpty() && (preferred.contains(QLatin1Char('_')) || !name.startsWith(preferred))) {
        modifier.clear();
        name = LocaleNameOnly(preferred, &modifier);
    }

    // Of the modifiers only the two that choose a script matter here.
    QLocale locale(name);
    QLocale::Script script = QLocale::AnyScript;
    if (modifier == QLatin1String("latin"))
        script = QLocale::LatinScript;
    else if (modifier == QLatin1String("cyrillic"))
        script = QLocale::CyrillicScript;
    if (script != QLocale::AnyScript && locale.script() != script)
        locale = QLocale(locale.language(), script, locale.territory());
    return locale;
}

uint16_t GetUILanguage()
{
    return UiLanguageId(UiLocaleFromEnvironment());
}
