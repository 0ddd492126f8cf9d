#include "tray/tray.h"

#include <array>

#include "app/main_window.h"
#include "widget/widget.h"

namespace orvik::tray {
namespace {

struct Texts {
    const char* open;
    const char* scan;
    const char* widget;
    const char* quit;
};

constexpr Texts kEnglish{"Open Orvik Cleaner", "Smart Scan", "Network Speed Widget", "Exit"};
constexpr Texts kTurkish{"Orvik Cleaner'ı Aç", "Akıllı Tarama", "Ağ Hızı Göstergesi", "Çıkış"};
constexpr Texts kArabic{"فتح Orvik Cleaner", "فحص ذكي", "عرض سرعة الشبكة", "خروج"};
constexpr Texts kUyghur{"ئورۋىك تازىلىغۇچنى ئېچىش", "ئەقىللىق تەكشۈرۈش", "تور سۈرئىتى كۆزنىكى", "چېكىنىش"};

const Texts& texts_for(std::string_view language) {
    if (language == "ug") return kUyghur;
    if (language == "ar") return kArabic;
    if (language == "tr") return kTurkish;
    return kEnglish;
}

}  // namespace

std::vector<host::MenuEntry> tray_menu_entries(std::string_view language, bool widget_checked) {
    const Texts& t = texts_for(language);
    using Kind = host::MenuEntry::Kind;
    return {
        {"open", t.open, Kind::Item, false},
        {"scan", t.scan, Kind::Item, false},
        {"widget", t.widget, Kind::Check, widget_checked},
        {"", "", Kind::Separator, false},
        {"quit", t.quit, Kind::Item, false},
    };
}

Status build_tray_menu(app::App& app, const settings::Settings& settings) {
    auto entries = tray_menu_entries(settings.language, settings.network_widget);
    {
        std::lock_guard<std::mutex> guard(app.state.tray_widget_checked.lock);
        app.state.tray_widget_checked.value = settings.network_widget;
    }
    return app.host.set_tray_menu(entries);
}

void on_tray_icon_event(app::App& app, MouseButton button, ButtonState state) {
    if (button == MouseButton::Left && state == ButtonState::Up) app::show_main_window(app);
}

void on_tray_menu_event(app::App& app, std::string_view id) {
    if (id == "open") {
        app::show_main_window(app);
    } else if (id == "scan") {
        app::show_main_window(app);
        app.host.emit(kSmartScanEvent, "null");
    } else if (id == "widget") {
        bool current;
        {
            std::lock_guard<std::mutex> guard(app.state.settings.lock);
            current = app.state.settings.value.network_widget;
        }
        widget::set_network_widget(app, !current);
    } else if (id == "quit") {
        app::quit_app(app);
    }
}

}  // namespace orvik::tray
