/*
 * Maps the app's dotted symbol names to glyphs of the Material Icons font bundled in the
 * resources. A constexpr table of name and code point pairs is turned into a hash on first use.
 * codepoint() looks a name up there, and glyph() turns the result, or kFallback for an unknown
 * name, into text for the icon font. fontFamily() registers the font once and reports the family
 * name that text must use. screenSymbols() names the symbols the screens draw.
 */
#include "icons.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace Icons {

namespace {

// The glyph for any name missing from the table; "questionmark.square.dashed" maps to the same
// code point, so it looks the same as an unknown name.
constexpr char32_t kFallback = 0xe87b; // extension (puzzle piece)

// A plain character pointer and a code point keep the table constexpr, so nothing is built at
// startup; table() turns it into a hash the first time it is needed.
struct Row {
    // Looked up exactly as written and case-sensitively; converted with fromLatin1, so it must
    // stay ASCII.
    const char *symbol;
    // Several symbols share a code point, e.g. "mic", "mic.fill" and "mic.circle.fill", so a
    // filled and a plain name can draw the same glyph.
    char32_t codepoint;
};

// Nearest Material icon for each symbol; the comment names the Material icon.
constexpr Row kRows[] = {
    {"app.badge", 0xe5c3},                                // apps
    {"app.gift", 0xe8f6},                                 // card_giftcard
    {"archivebox", 0xe149},                               // archive
    {"archivebox.fill", 0xe1a1},                          // inventory_2
    {"arrow.clockwise", 0xe5d5},                          // refresh
    {"arrow.down.circle", 0xf181},                        // arrow_circle_down
    {"arrow.down.doc", 0xe2c4},                           // file_download
    {"arrow.down.right.and.arrow.up.left", 0xe94d},       // compress
    {"arrow.left.arrow.right", 0xe8d4},                   // swap_horiz
    {"arrow.left.arrow.right.square", 0xe933},            // swap_horizontal_circle
    {"arrow.triangle.2.circlepath", 0xe627},              // sync
    {"arrow.triangle.branch", 0xe0b6},                    // call_split
    {"arrow.up", 0xe5d8},                                 // arrow_upward
    {"arrow.up.arrow.down", 0xe8d5},                      // swap_vert
    {"arrow.up.arrow.down.square", 0xe0c3},               // import_export
    {"arrow.up.backward.and.arrow.down.forward", 0xf1ce}, // open_in_full
    {"arrow.up.left.and.arrow.down.right", 0xe56b},       // zoom_out_map
    {"arrowshape.turn.up.left", 0xe15e},                  // reply
    {"aspectratio", 0xe85b},                              // aspect_ratio
    {"asterisk", 0xe1eb},                                 // emergency
    {"bolt.fill", 0xea0b},                                // bolt
    {"briefcase", 0xe8f9},                                // work
    {"camera.filters", 0xe3e3},                           // filter_vintage
    {"camera.viewfinder", 0xe3b4},                        // center_focus_strong
    {"captions.bubble", 0xe01c},                          // closed_caption
    {"character.book.closed", 0xea19},                    // menu_book
    {"character.bubble", 0xe8e2},                         // translate
    {"character.cursor.ibeam", 0xe262},                   // text_fields
    {"chart.pie", 0xe6c4},                                // pie_chart
    {"checklist", 0xe6b1},                                // checklist
    {"checklist.checked", 0xf0c5},                        // fact_check
    {"checkmark.bubble", 0xf18b},                         // mark_chat_read
    {"checkmark.circle.fill", 0xe86c},                    // check_circle
    {"checkmark.seal", 0xef76},                           // verified
    {"checkmark.seal.fill", 0xef76},                      // verified
    {"chevron.down", 0xe5cf},                             // expand_more
    {"chevron.left.forwardslash.chevron.right", 0xe86f},  // code
    {"chevron.up", 0xe5ce},                               // expand_less
    {"clock", 0xe8b5},                                    // schedule
    {"clock.arrow.2.circlepath", 0xe923},                 // update
    {"clock.arrow.circlepath", 0xe889},                   // history
    {"clock.badge.checkmark", 0xea5d},                    // more_time
    {"cloud", 0xe2bd},                                    // cloud
    {"cpu", 0xe322},                                      // memory
    {"curlybraces", 0xead3},                              // data_object
    {"doc", 0xe24d},                                      // insert_drive_file
    {"doc.append", 0xe89c},                               // note_add
    {"doc.badge.ellipsis", 0xf1bb},                       // pending_actions
    {"doc.fill", 0xe24d},                                 // insert_drive_file
    {"doc.fill.badge.plus", 0xea20},                      // post_add
    {"doc.on.clipboard", 0xe14f},                         // content_paste
    {"doc.on.clipboard.fill", 0xea8e},                    // content_paste_go
    {"doc.on.doc", 0xe14d},                               // content_copy
    {"doc.on.doc.fill", 0xe173},                          // file_copy
    {"doc.plaintext", 0xef42},                            // article
    {"doc.richtext", 0xe415},                             // picture_as_pdf
    {"doc.text", 0xf1c6},                                 // text_snippet
    {"doc.text.below.ecg", 0xe8cd},                       // speaker_notes
    {"doc.text.fill", 0xe873},                            // description
    {"doc.text.magnifyingglass", 0xe880},                 // find_in_page
    {"drop", 0xe798},                                     // water_drop
    {"drop.fill", 0xe798},                                // water_drop
    {"envelope.arrow.triangle.branch", 0xf187},           // forward_to_inbox
    {"envelope.badge", 0xf18a},                           // mark_email_unread
    {"exclamationmark.shield", 0xf014},                   // gpp_maybe
    {"exclamationmark.triangle.fill", 0xe002},            // warning
    {"eye.slash", 0xe8f5},                                // visibility_off
    {"eyedropper.halffull", 0xe3b8},                      // colorize
    {"film", 0xe02c},                                     // movie
    {"film.stack", 0xe04a},                               // video_library
    {"folder", 0xe2c7},                                   // folder
    {"folder.badge.gearshape", 0xe617},                   // folder_special
    {"folder.badge.plus", 0xe2cc},                        // create_new_folder
    {"gearshape", 0xe8b8},                                // settings
    {"gearshape.2", 0xf05e},                              // settings_suggest
    {"globe", 0xe80b},                                    // public
    {"globe.badge.chevron.backward", 0xe2db},             // travel_explore
    {"hand.raised", 0xe764},                              // back_hand
    {"hand.raised.fill", 0xe764},                         // back_hand
    {"hourglass", 0xe88b},                                // hourglass_empty
    {"house", 0xe88a},                                    // home
    {"internaldrive", 0xe1db},                            // storage
    {"keyboard", 0xe312},                                 // keyboard
    {"lightbulb", 0xe0f0},                                // lightbulb
    {"link", 0xe157},                                     // link
    {"link.badge.plus", 0xe178},                          // add_link
    {"list.bullet", 0xe241},                              // format_list_bulleted
    {"list.bullet.indent", 0xe23e},                       // format_indent_increase
    {"list.bullet.rectangle", 0xe0ee},                    // list_alt
    {"lock.doc", 0xe63f},                                 // enhanced_encryption
    {"lock.laptopcomputer", 0xe31e},                      // laptop
    {"lock.shield", 0xe32a},                              // security
    {"magnifyingglass", 0xe8b6},                          // search
    {"mappin.slash", 0xe0c7},                             // location_off
    {"megaphone", 0xef49},                                // campaign
    {"megaphone.fill", 0xef49},                           // campaign
    {"mic", 0xe029},                                      // mic
    {"mic.circle.fill", 0xe029},                          // mic
    {"mic.fill", 0xe029},                                 // mic
    {"number", 0xe9ef},                                   // tag
    {"number.square", 0xf045},                            // pin
    {"paintpalette", 0xe40a},                             // palette
    {"paperplane.fill", 0xe163},                          // send
    {"person.2.wave.2", 0xf233},                          // groups
    {"person.crop.rectangle.badge.xmark", 0xe510},        // person_off
    {"photo", 0xe3f4},                                    // image
    {"photo.badge.plus", 0xe43e},                         // add_photo_alternate
    {"photo.on.rectangle", 0xe3b6},                       // collections
    {"photo.stack", 0xe43c},                              // burst_mode
    {"play.fill", 0xe037},                                // play_arrow
    {"play.rectangle", 0xf06a},                           // smart_display
    {"qrcode", 0xef6b},                                   // qr_code
    {"qrcode.viewfinder", 0xf206},                        // qr_code_scanner
    {"questionmark.square.dashed", 0xe87b},               // extension
    {"rectangle.compress.vertical", 0xe5d6},              // unfold_less
    {"rectangle.grid.3x2", 0xe8f0},                       // view_module
    {"rectangle.on.rectangle", 0xe3e0},                   // filter_none
    {"rectangle.portrait", 0xe3c5},                       // crop_portrait
    {"scissors", 0xe14e},                                 // content_cut
    {"signature", 0xe746},                                // draw
    {"slider.horizontal.3", 0xe429},                      // tune
    {"sparkle.magnifyingglass", 0xf02f},                  // manage_search
    {"sparkles", 0xe65f},                                 // auto_awesome
    {"square", 0xe3c6},                                   // crop_square
    {"square.and.arrow.up", 0xe6b8},                      // ios_share
    {"square.fill", 0xeb36},                              // square
    {"square.grid.3x3", 0xe3ec},                          // grid_on
    {"square.stack.3d.up", 0xe53b},                       // layers
    {"star", 0xe83a},                                     // star_border
    {"star.fill", 0xe838},                                // star
    {"stop.fill", 0xe047},                                // stop
    {"tablecells", 0xe265},                               // table_chart
    {"text.alignleft", 0xe236},                           // format_align_left
    {"text.append", 0xe03b},                              // playlist_add
    {"text.below.photo", 0xe048},                         // subtitles
    {"text.cursor", 0xe745},                              // edit_note
    {"text.justify", 0xe235},                             // format_align_justify
    {"text.redaction", 0xe246},                           // format_strikethrough
    {"text.viewfinder", 0xe5fa},                          // document_scanner
    {"textformat.123", 0xeac7},                           // numbers
    {"textformat.abc", 0xeb94},                           // abc
    {"timer", 0xe425},                                    // timer
    {"trash", 0xe872},                                    // delete
    {"tray.and.arrow.down", 0xe168},                      // move_to_inbox
    {"tray.full", 0xe156},                                // inbox
    {"wand.and.rays", 0xe664},                            // auto_fix_normal
    {"wand.and.stars", 0xe663},                           // auto_fix_high
    {"waveform", 0xe1b8},                                 // graphic_eq
    {"waveform.badge.minus", 0xebf3},                     // noise_control_off
    {"waveform.path", 0xe1b8},                            // multitrack_audio
    {"xmark.circle.fill", 0xe5c9},                        // cancel
};

} // namespace

QString fontPath() {
    // The ":/" prefix addresses Qt's resource system, so the font travels inside the executable
    // rather than being read from disk.
    return QStringLiteral(":/fonts/MaterialIcons-Regular.ttf");
}

QString fontFamily() {
    // Computed once, on the first call; a failed registration is not retried later in the process.
    static const QString family = [] {
        // addApplicationFont returns a negative id when the resource cannot be loaded as a font.
        const int id = QFontDatabase::addApplicationFont(fontPath());
        // A failed load gives no families, and the lookup with an invalid id is skipped.
        const QStringList families = id < 0 ? QStringList{} : QFontDatabase::applicationFontFamilies(id);
        // With no family reported, the name "Material Icons" is still returned so text keeps
        // asking for that family; the font's own reported name wins when there is one.
        return families.isEmpty() ? QStringLiteral("Material Icons") : families.first();
    }();
    return family;
}

const QHash<QString, char32_t> &table() {
    // Built on the first call, with C++ guaranteeing one initialisation even across threads;
    // afterwards every call returns the same hash.
    static const QHash<QString, char32_t> map = [] {
        QHash<QString, char32_t> m;
        // QHash::insert replaces an earlier value under the same key, so were a name listed twice
        // the later row would win.
        for (const Row &r : kRows)
            m.insert(QString::fromLatin1(r.symbol), r.codepoint);
        return m;
    }();
    return map;
}

// std::nullopt for an unknown name, so callers can tell a missing symbol from the fallback glyph;
// "trash" gives its row's code point, while "Trash" gives nullopt because the lookup is
// case-sensitive.
std::optional<char32_t> codepoint(const QString &symbol) {
    const auto it = table().constFind(symbol);
    if (it == table().constEnd())
        return std::nullopt;
    return *it;
}

QString glyph(const QString &symbol) {
    // An unknown name falls back to kFallback here rather than producing empty text.
    const char32_t cp = codepoint(symbol).value_or(kFallback);
    // Every code point in the table and kFallback is below 0x10000, so the result is always a
    // single UTF-16 unit.
    return QString::fromUcs4(&cp, 1);
}

const QStringList &screenSymbols() {
    // Every name listed here has a row in kRows, so each draws its own glyph; a name added here
    // without a row would draw the fallback.
    static const QStringList list{
        // window, sidebar and home
        QStringLiteral("drop.fill"), QStringLiteral("house"), QStringLiteral("star"), QStringLiteral("star.fill"),
        QStringLiteral("clock"), QStringLiteral("sparkles"), QStringLiteral("lightbulb"), QStringLiteral("gearshape"),
        QStringLiteral("magnifyingglass"), QStringLiteral("tray.and.arrow.down"), QStringLiteral("folder"),
        QStringLiteral("bolt.fill"), QStringLiteral("internaldrive"), QStringLiteral("clock.badge.checkmark"),
        QStringLiteral("lock.laptopcomputer"), QStringLiteral("cloud"), QStringLiteral("arrow.triangle.2.circlepath"),
        QStringLiteral("list.bullet.rectangle"), // the runs panel
        // file kinds and suggestions
        QStringLiteral("film"), QStringLiteral("waveform"), QStringLiteral("photo"), QStringLiteral("doc.richtext"),
        QStringLiteral("doc.text"), QStringLiteral("archivebox"), QStringLiteral("text.alignleft"),
        QStringLiteral("curlybraces"), QStringLiteral("doc"), QStringLiteral("wand.and.rays"),
        // tool detail and palette
        QStringLiteral("xmark.circle.fill"), QStringLiteral("hourglass"), QStringLiteral("mic.circle.fill"),
        QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("checkmark.circle.fill"),
        QStringLiteral("doc.on.doc"), QStringLiteral("doc.fill"), QStringLiteral("mic.fill"),
        QStringLiteral("stop.fill"), QStringLiteral("play.fill"), QStringLiteral("text.cursor"),
        QStringLiteral("slider.horizontal.3"),
        // settings, what's new and tool request
        QStringLiteral("arrow.clockwise"), QStringLiteral("arrow.triangle.branch"),
        QStringLiteral("clock.arrow.circlepath"), QStringLiteral("cpu"), QStringLiteral("lock.shield"),
        QStringLiteral("megaphone.fill"), QStringLiteral("paperplane.fill"), QStringLiteral("checkmark.seal.fill"),
        QStringLiteral("hand.raised.fill"), QStringLiteral("wand.and.stars"), QStringLiteral("arrow.down.circle"),
        QStringLiteral("keyboard"), // the desktop card
        // import dialog
        QStringLiteral("arrow.up"),
        // the order of a merge's files
        QStringLiteral("chevron.up"), QStringLiteral("chevron.down")};
    // A reference to the static list, which lives until the program exits; it is built on the
    // first call.
    return list;
}

} // namespace Icons
