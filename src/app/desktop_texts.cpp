#include "app/desktop_texts.h"

#include <cstdio>

namespace orvik::app {
namespace {

constexpr DesktopTexts kEnglish{
    "The Microsoft Edge WebView2 runtime is not installed or does not start on this computer. "
    "Orvik Cleaner opens in your web browser instead. Installing the WebView2 runtime gives it its own window.",
    "Orvik Cleaner could not start a web browser. Open this address in your browser to use it:",
    "The Orvik Cleaner window could not be shown",
    "Retry",
    "Orvik Cleaner runs as another user than the one signed in, and the window's browser parts cannot use "
    "that user's folders. Sign in as the administrator, or start Orvik Cleaner from the administrator's account.",
};
constexpr DesktopTexts kTurkish{
    "Microsoft Edge WebView2 çalışma zamanı bu bilgisayarda yüklü değil veya başlamıyor. "
    "Orvik Cleaner bunun yerine web tarayıcınızda açılıyor. WebView2 çalışma zamanını yüklerseniz kendi penceresinde açılır.",
    "Orvik Cleaner bir web tarayıcısı başlatamadı. Kullanmak için bu adresi tarayıcınızda açın:",
    "Orvik Cleaner penceresi gösterilemedi",
    "Yeniden dene",
    "Orvik Cleaner oturum açmış kullanıcıdan farklı bir kullanıcı olarak çalışıyor ve pencerenin tarayıcı "
    "bileşenleri o kullanıcının klasörlerini kullanamıyor. Yönetici olarak oturum açın veya Orvik Cleaner'ı "
    "yönetici hesabından başlatın.",
};
constexpr DesktopTexts kArabic{
    "بيئة تشغيل Microsoft Edge WebView2 غير مثبتة أو لا تعمل على هذا الكمبيوتر. "
    "لذلك يفتح Orvik Cleaner في متصفح الويب. ثبّت بيئة تشغيل WebView2 ليفتح في نافذته الخاصة.",
    "تعذّر على Orvik Cleaner تشغيل متصفح ويب. افتح هذا العنوان في متصفحك لاستخدامه:",
    "تعذّر عرض نافذة Orvik Cleaner",
    "إعادة المحاولة",
    "يعمل Orvik Cleaner باسم مستخدم غير المستخدم الذي سجّل الدخول، ولا تستطيع أجزاء المتصفح في النافذة "
    "استخدام مجلدات ذلك المستخدم. سجّل الدخول بحساب المسؤول، أو شغّل Orvik Cleaner من حساب المسؤول.",
    true,
};
constexpr DesktopTexts kUyghur{
    "بۇ كومپيۇتېردا Microsoft Edge WebView2 ئىجرا مۇھىتى ئورنىتىلمىغان ياكى قوزغالمايدۇ. "
    "شۇڭا Orvik Cleaner توركۆرگۈڭىزدە ئېچىلىدۇ. WebView2 ئىجرا مۇھىتىنى ئورناتسىڭىز، ئۆز كۆزنىكىدە ئېچىلىدۇ.",
    "Orvik Cleaner توركۆرگۈنى قوزغىتالمىدى. ئىشلىتىش ئۈچۈن بۇ ئادرېسنى توركۆرگۈڭىزدە ئېچىڭ:",
    "Orvik Cleaner كۆزنىكىنى كۆرسەتكىلى بولمىدى",
    "قايتا سىناش",
    "Orvik Cleaner كىرگەن ئىشلەتكۈچىدىن باشقا بىر ئىشلەتكۈچى سۈپىتىدە ئىجرا بولۇۋاتىدۇ، كۆزنەكنىڭ توركۆرگۈ "
    "قىسىملىرى ئۇ ئىشلەتكۈچىنىڭ قىسقۇچلىرىنى ئىشلىتەلمەيدۇ. باشقۇرغۇچى سۈپىتىدە كىرىڭ ياكى Orvik Cleaner نى "
    "باشقۇرغۇچى ھېساباتىدىن قوزغىتىڭ.",
    true,
};

}  // namespace

const DesktopTexts& desktop_texts(std::string_view language) {
    if (language == "ug") return kUyghur;
    if (language == "ar") return kArabic;
    if (language == "tr") return kTurkish;
    return kEnglish;
}

std::string hex_code(long code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code) & 0xFFFFFFFFul);
    return text;
}

}  // namespace orvik::app
