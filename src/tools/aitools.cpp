/*
 * Runs a set of AI text tools, each a row of a static table that pairs a tool id with a French
 * instruction, the source of its text and an optional output file. `descriptors` declares every
 * tool with `handle` as its operation. `handle` finds the row by tool id, and `userText` takes the
 * text from typed input or the first dropped file (PDF, plain text, DOCX), the clipboard, a
 * fetched article or a YouTube transcript. `systemPrompt` builds the instruction, inserting the
 * tool's option if it has one. The answer goes back as text, and some rows also save it beside the
 * first dropped file.
 */
#include "aitools.h"

#include "core/dest.h"
#include "core/guithread.h"
#include "docxtext.h"
#include "pdftools.h"
#include "services/aiconfig.h"
#include "services/aiservice.h"
#include "webtools.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QSaveFile>
#include <QStringDecoder>
#include <QThread>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace AITools {

namespace {

// Chooses which branch of `userText` supplies the text sent to the model; only `text` reads typed
// input or dropped files.
enum class Input { text, clipboard, article, video };

// One tool: its instruction, where its text comes from and the file it saves, if any. When the
// instruction takes an option, `prompt` is what comes before it and `after` what follows.
struct Row {
    // Matched against `job.tool.id` by `rowOf`, so it must equal a descriptor's id; a descriptor
    // with no row makes `handle` throw `notImplemented`.
    QString id;
    Input input;
    // When `fallback` is empty this is the whole instruction, and `after` and the options are
    // ignored.
    QString prompt;
    QString fallback; // the option's default word; empty: the prompt takes no option
    // Appended after the inserted option, so it is only used by rows that have a `fallback`.
    QString after;
    QString fileExt; // "txt", "csv" or empty (nothing saved)
    // Passed unchanged as the third argument of `ToolResult::ofText`; rows that set nothing keep
    // 120, the file-name row uses 30 and the YouTube row 600.
    double seconds = 120;
    // The option is a language: it takes its article ("l'anglais", "le japonais").
    bool language = false;
};

// Shared by the `summarize-text` and `summarize-file` rows, which differ only in that the second
// saves a txt file.
const QString kSummaryPrompt =
    u"Tu es un assistant qui résume en français de façon claire et fidèle. Donne un résumé court, puis 3 à 6 points "
    "clés en bullet points."_s;
// Shared by `reply-email` and `client-email-reply`, so both tools send the same instruction.
const QString kReplyPrompt = u"Rédige une réponse professionnelle, courtoise et concise à cet email, en français."_s;
// Shared by `contract-risk` and `contract-summary`, both of which save a txt file beside the
// dropped contract.
const QString kContractPrompt =
    u"Résume ce contrat en français et signale les clauses importantes ou à vérifier (échéances, pénalités, "
    "renouvellement, responsabilités). Précise que ce n'est pas un avis juridique."_s;

// Built once, on first call, as a function-local static and returned by reference, so the pointers
// handed out by `rowOf` stay valid for the life of the program. Each entry fills the fields in
// declaration order (id, input, prompt, fallback, after, fileExt, seconds, language), and any it
// omits keep their defaults. For example, the translate row sends its prompt, then "l'anglais",
// then ". Ne renvoie QUE la traduction.".
const QList<Row> &rows() {
    static const QList<Row> table{
        {u"summarize-text"_s, Input::text, kSummaryPrompt, {}, {}, {}},
        {u"summarize-file"_s, Input::text, kSummaryPrompt, {}, {}, u"txt"_s},
        {u"translate"_s,
         Input::text,
         u"Tu es un traducteur professionnel. Traduis fidèlement vers "_s,
         u"anglais"_s,
         u". Ne renvoie QUE la traduction."_s,
         {},
         120,
         true},
        {u"rewrite"_s,
         Input::text,
         u"Tu réécris le texte pour qu'il soit "_s,
         u"plus clair et plus professionnel"_s,
         u", en français, sans changer le sens. Ne renvoie QUE le texte réécrit."_s,
         {}},
        {u"correct-text"_s,
         Input::text,
         u"Corrige l'orthographe, la grammaire, la ponctuation et le style en français. Ne renvoie QUE le texte "
         "corrigé."_s,
         {},
         {},
         {}},
        {u"extract-tasks"_s,
         Input::text,
         u"Extrais les tâches à faire depuis ce texte. Pour chaque tâche : - [ ] description (priorité, échéance si "
         "mentionnée). Réponds en français."_s,
         {},
         {},
         {}},
        {u"create-email"_s,
         Input::text,
         u"Transforme ces notes en un email clair et professionnel en français (objet + corps)."_s,
         {},
         {},
         {}},
        {u"reply-email"_s, Input::text, kReplyPrompt, {}, {}, {}},
        {u"client-email-reply"_s, Input::text, kReplyPrompt, {}, {}, {}},
        {u"social-post"_s,
         Input::text,
         u"Rédige un post "_s,
         u"LinkedIn"_s,
         u" engageant en français à partir de ce contenu. Ton naturel, pas de hashtags excessifs."_s,
         {}},
        {u"blog-outline"_s,
         Input::text,
         u"Génère le plan détaillé d'un article de blog (titres H2/H3) en français à partir du sujet."_s,
         {},
         {},
         {}},
        {u"text-to-bullets"_s,
         Input::text,
         u"Transforme ce texte long en une liste claire de points (bullet points) en français."_s,
         {},
         {},
         {}},
        {u"bullets-to-text"_s,
         Input::text,
         u"Transforme ces points en un texte rédigé fluide en français."_s,
         {},
         {},
         {}},
        {u"explain-document"_s,
         Input::text,
         u"Explique ce document en langage simple, comme à un débutant, en français."_s,
         {},
         {},
         u"txt"_s},
        {u"contract-risk"_s, Input::text, kContractPrompt, {}, {}, u"txt"_s},
        {u"contract-summary"_s, Input::text, kContractPrompt, {}, {}, u"txt"_s},
        {u"filename-generator"_s,
         Input::text,
         u"Propose 3 noms de fichier clairs, courts, en kebab-case, pour ce contenu. Réponds uniquement avec les 3 "
         "noms."_s,
         {},
         {},
         {},
         30},
        {u"brief-cleaner"_s,
         Input::text,
         u"Transforme ce brief client brouillon en un brief clair et structuré (objectif, livrables, contraintes, "
         "deadline) en français."_s,
         {},
         {},
         {}},
        {u"deliverable-checklist"_s,
         Input::text,
         u"Génère une checklist de livraison de projet (cases à cocher) en français adaptée à ce contexte."_s,
         {},
         {},
         {}},
        {u"time-summary"_s,
         Input::text,
         u"Transforme ces notes de temps en un récapitulatif propre (tâche → durée, total) en français."_s,
         {},
         {},
         {}},
        {u"clipboard-summarizer"_s, Input::clipboard, u"Résume ce texte en français, court et clair."_s, {}, {}, {}},
        {u"clipboard-translator"_s,
         Input::clipboard,
         u"Traduis vers "_s,
         u"anglais"_s,
         u". Ne renvoie que la traduction."_s,
         {},
         120,
         true},
        {u"url-summary"_s,
         Input::article,
         u"Résume cet article en français : résumé court + points clés."_s,
         {},
         {},
         {}},
        {u"quote-to-invoice"_s,
         Input::text,
         u"Transforme ce devis en facture en français : entête (n° facture, date), tableau lignes (désignation, qté, "
         "PU, total), sous-total HT, TVA, total TTC. Format texte clair."_s,
         {},
         {},
         u"txt"_s},
        {u"invoice-extractor"_s,
         Input::text,
         u"Extrais les données de cette facture au format CSV (une seule ligne d'entête puis les valeurs) : "
         "fournisseur,date,numero,montant_ht,tva,montant_ttc. Ne renvoie QUE le CSV."_s,
         {},
         {},
         u"csv"_s},
        {u"youtube-summary"_s,
         Input::video,
         u"Résume cette vidéo YouTube en français : résumé court puis points clés."_s,
         {},
         {},
         {},
         600},
        {u"pdf-summary"_s,
         Input::text,
         u"Résume ce document en français : résumé court + points clés."_s,
         {},
         {},
         u"txt"_s},
        {u"pdf-invoice-reader"_s,
         Input::text,
         u"Lis cette facture et renvoie UNIQUEMENT un CSV : fournisseur,date,numero,montant_ht,tva,montant_ttc,client."_s,
         {},
         {},
         u"csv"_s},
    };
    return table;
}

// Linear scan of the table, so with duplicate ids the first row wins; returns nullptr for an
// unknown id, which `handle` turns into `notImplemented`.
const Row *rowOf(const QString &id) {
    for (const Row &row : rows())
        if (row.id == id)
            return &row;
    return nullptr;
}

// A language name with its article: "l'" before a vowel or a mute h, "le " otherwise. A name
// typed with its article already keeps it.
QString withArticle(const QString &language) {
    // The lower-case copy is used only for the tests; the result keeps the case the user typed, so
    // "Anglais" gives "l'Anglais".
    const QString lower = language.toLower();
    // Both the straight and the typographic apostrophe are accepted, and "la " and "les " count
    // too, so "l’espagnol" or "la langue des signes" come back unchanged.
    for (const QString &article : {u"le "_s, u"la "_s, u"les "_s, u"l'"_s, u"l’"_s})
        if (lower.startsWith(article))
            return language;
    // The base letter of the first character: "é" counts as "e", "Î" as "i".
    const QString first = lower.left(1).normalized(QString::NormalizationForm_D).left(1);
    // Names whose h is aspirated take "le" ("le hongrois").
    static const QStringList aspirated{u"hongrois"_s, u"hindi"_s, u"haoussa"_s, u"hawaïen"_s, u"hmong"_s};
    // Elision happens for a vowel after accents are stripped, or for an h that does not begin one
    // of the aspirated names. For example, "Écossais" gives "e" and becomes "l'Écossais"; "hébreu"
    // becomes "l'hébreu"; "hongrois" becomes "le hongrois". A "y" is not in the vowel set, so
    // "yiddish" becomes "le yiddish".
    const bool elided = u"aeiou"_s.contains(first) ||
                        (first == u"h"_s && std::none_of(aspirated.begin(), aspirated.end(),
                                                         [&](const QString &h) { return lower.startsWith(h); }));
    // Only the article is prepended; the name itself is left as typed, so "japonais" gives "le
    // japonais".
    return (elided ? u"l'"_s : u"le "_s) + language;
}

// The instruction with the option inserted as typed (a language with its article), or the
// default word when it is empty.
QString systemPrompt(const Row &row, const ToolOptions &options) {
    // A row without a default word takes no option: its prompt goes out as is, whatever the
    // options hold.
    if (row.fallback.isEmpty())
        return row.prompt;
    // The instruction's option is the tool's one option besides the text.
    QString typed;
    // Keeps the value of the last schema option not named "text", so a tool with one such option
    // (language, style or network) gets exactly that value.
    for (const OptionSpec &opt : options.schema())
        if (opt.name != u"text"_s)
            typed = options.string(opt.name);
    // A blank value falls back to the row's word. Otherwise the value is kept as typed, untrimmed,
    // unless it is a language. Example: rewrite with nothing typed sends "…soit plus clair et plus
    // professionnel, en français…".
    const QString option = typed.trimmed().isEmpty() ? row.fallback : typed;
    // A language is simplified before it gets its article: "  japonais " gives "Traduis fidèlement
    // vers le japonais. Ne renvoie QUE la traduction.".
    return row.prompt + (row.language ? withArticle(option.simplified()) : option) + row.after;
}

// True for an empty string and for one made only of spaces and tabs; any other character, a
// newline included, makes the text count as typed.
bool isBlank(const QString &text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c == u' ' || c == u'\t'; });
}

// The comparison is exact, so only these lower-case extensions are read as plain text.
bool isPlainTextExtension(const QString &ext) {
    static const QStringList kinds{u"txt"_s, u"md"_s, u"markdown"_s, u"csv"_s, u"log"_s, u"srt"_s, u"vtt"_s};
    return kinds.contains(ext);
}

// A file whose text is nothing but white space has nothing to send: the model would answer
// about nothing and the run would look like a success.
QString nonEmpty(const QString &text, const DroppedFile &file) {
    // The test uses a trimmed copy, but the text is returned as it was, with its surrounding white
    // space.
    if (text.trimmed().isEmpty())
        throw ToolError::badInput(u"Le fichier « %1 » est vide."_s.arg(QFileInfo(file.path()).fileName()));
    return text;
}

// A dropped text file as UTF-8; empty when it cannot be read. Refused when it is too large to
// send or is not UTF-8 (it would reach the model as an empty text).
QString plainTextFile(const DroppedFile &file) {
    // A file that cannot be opened gives an empty string rather than an error.
    QFile in(file.path());
    if (!in.open(QIODevice::ReadOnly))
        return {};
    // Checked on the size on disk before anything is read, so an oversized file is refused without
    // being loaded.
    if (in.size() > kMaxTextFileBytes)
        throw ToolError::badInput(
            u"Fichier trop volumineux pour l'IA (32 Mo au plus) : %1"_s.arg(QFileInfo(file.path()).fileName()));
    // The read is capped, so a file that grew after the size check cannot make this read an
    // unbounded amount.
    const QByteArray bytes = in.read(kMaxTextFileBytes + 1);
    // Invalid UTF-8 sets the decoder's error flag, which is checked right after decoding, instead
    // of silently producing replacement characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw ToolError::badInput(
            u"Fichier texte illisible (UTF-8 attendu) : %1"_s.arg(QFileInfo(file.path()).fileName()));
    // The byte-order mark is removed before the emptiness check because it is not white space:
    // without this, a file holding only a BOM would pass as non-empty.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return nonEmpty(text, file);
}

// The user text of a row, by where it comes from.
QString userText(const Row &row, const ToolJob &job) {
    // Each source may throw its own error before the model is called, so a bad input never costs a
    // request.
    switch (row.input) {
    case Input::text:
        // Typed text wins over files; otherwise only the first dropped file is read.
        return inputText(job.files, job.options, job.context);
    case Input::clipboard:
        // Ignores both files and options.
        return clipboardText();
    case Input::article:
        // The option text is taken as the article's URL.
        return WebTools::fetchMarkdown(job.options.text(), job.context);
    case Input::video:
        // The option text is taken as the video's URL.
        return WebTools::youtubeTranscriptText(job.options.text(), job.context);
    }
    // Reached only by a value outside the enumerators listed above.
    return {};
}

// Writes the answer beside the first dropped file; a failed write is ignored, the path is still
// listed (the user sees where it should have gone).
QString saveBeside(const DroppedFile &source, const QString &ext, const QString &answer, const RunContext &context) {
    // The target path comes from `Dest::make`, given the source path, the row's extension and the
    // tag "ia".
    const QString path = Dest::make(source.path(), ext, u"ia"_s);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves no partial file behind.
    QSaveFile out(path);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(answer.toUtf8());
        // Only a committed file is adopted by the run context; the path is returned either way.
        if (out.commit())
            context.adopt(path);
    }
    return path;
}

} // namespace

// Order of sources: non-blank typed text, then the first dropped file by extension (PDF, plain
// text, DOCX). Any other extension is refused with its name in the message.
QString inputText(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context) {
    if (!isBlank(options.text())) {
        // Typed or piped, the text has the same bound as a file: past it, it is not sent.
        if (options.text().size() > kMaxTextFileBytes / 3 && options.text().toUtf8().size() > kMaxTextFileBytes)
            throw ToolError::badInput(u"Texte trop volumineux pour l'IA (32 Mo au plus)."_s);
        return options.text();
    }
    // No typed text and no file: nothing to send.
    if (files.isEmpty())
        throw ToolError::badInput(u"Collez du texte ou déposez un fichier."_s);
    const DroppedFile &first = files.first();
    if (first.ext == u"pdf"_s) {
        const QString text = PDFTools::documentText(first.path(), context);
        // Only a fully empty extraction is refused here; a PDF whose text is only white space is
        // still sent.
        if (text.isEmpty())
            throw ToolError::badInput(u"PDF sans texte extractible (essayez PDF OCR)."_s);
        return text;
    }
    if (isPlainTextExtension(first.ext))
        return plainTextFile(first);
    if (first.ext == u"docx"_s) {
        // The size checked is that of the .docx file on disk, before any text is extracted from
        // it.
        if (QFileInfo(first.path()).size() > kMaxTextFileBytes)
            throw ToolError::badInput(
                u"Fichier trop volumineux pour l'IA (32 Mo au plus) : %1"_s.arg(QFileInfo(first.path()).fileName()));
        // Extracted text that is only white space is refused, just as for plain-text files.
        return nonEmpty(DocxText::read(first.path()), first);
    }
    throw ToolError::badInput(u"Format non lisible en texte : "_s + first.ext);
}

QString clipboardText() {
    // Null when the process runs on a plain QCoreApplication, as on the command line; that case is
    // refused along with the offscreen and minimal platforms.
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    // Off screen, the clipboard is the process's own, empty one: say why instead.
    if (!app || QGuiApplication::platformName() == u"offscreen"_s || QGuiApplication::platformName() == u"minimal"_s)
        throw ToolError::failed(u"Presse-papiers indisponible : aucune session graphique."_s);
    QString text;
    // The clipboard is read on the GUI thread, and `text` is read right after the call, so this
    // relies on `onGuiThread` having run the lambda before it returns.
    onGuiThread([&] {
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        if (data && data->hasText())
            text = data->text();
    });
    // An empty clipboard, or one holding no text, is refused; a clipboard holding only white space
    // is still sent.
    if (text.isEmpty())
        throw ToolError::badInput(u"Le presse-papiers ne contient pas de texte."_s);
    return text;
}

// Looks up the row, gathers the text, asks the model, then builds the result and, for rows that
// save a file, writes it.
ToolResult handle(const ToolJob &job) {
    const Row *row = rowOf(job.tool.id);
    if (!row)
        throw ToolError::notImplemented(job.tool.name);
    const QString user = userText(*row, job);
    const QString answer = AIService::complete(systemPrompt(*row, job.options), user, job.context);
    // Checked once the answer is back, so a cancelled run returns no result and saves no file even
    // though the request completed.
    job.context.checkCancelled();

    // The config is loaded with `KeyReading::skip` only to name the provider in the result's note.
    ToolResult result = ToolResult::ofText(
        answer,
        u"Généré par l'IA ("_s + AIConfig::rawValue(AIConfig::load(AIConfig::KeyReading::skip).provider) + u")."_s,
        row->seconds);
    // A file is saved only when the row names an extension and a file was dropped; when text is
    // typed as well, the answer still goes beside that first file.
    if (!row->fileExt.isEmpty() && !job.files.isEmpty())
        result.outputs << QUrl::fromLocalFile(saveBeside(job.files.first(), row->fileExt, answer, job.context));
    return result;
}

// Every descriptor runs `handle`, and each id listed here has a row in `rows()`; a new tool needs
// both entries.
QList<ToolDescriptor> descriptors() {
    // Converted to a `ToolOperation` once and shared by every descriptor below.
    const ToolOperation run = handle;
    // Shared by translate and clipboard-translator; its name is not "text", so `systemPrompt`
    // takes its value as the language. Its placeholder matches the rows' default word, "anglais".
    const OptionSpec language{.name = u"language"_s,
                              .label = u"Langue cible"_s,
                              .flag = u"language"_s,
                              .valueName = u"L"_s,
                              .help = u"langue cible"_s,
                              .control = ControlKind::field,
                              .placeholder = u"anglais"_s,
                              .aliases = {u"secondary"_s}};
    // Tools with `CommonOptions::text()` take a dropped file or command-line text instead of
    // requiring typed text. The two CSV tools declare a csv output, matching their rows'
    // `fileExt`. The social-post menu's chosen value is inserted into its prompt, with LinkedIn as
    // the row's default.
    return {
        {.id = u"pdf-summary"_s,
         .name = u"PDF Summary"_s,
         .category = ToolCategory::pdf,
         .summary = u"Résume le document, extrait les points clés."_s,
         .systemImage = u"text.redaction"_s,
         .acceptedExtensions = QStringList{u"pdf"_s},
         .execution = ExecutionMode::hybrid,
         .run = run,
         .options = {CommonOptions::text()}},
        {.id = u"pdf-invoice-reader"_s,
         .name = u"PDF Invoice Reader"_s,
         .category = ToolCategory::pdf,
         .summary = u"Détecte montant, date, client, TVA → CSV."_s,
         .systemImage = u"doc.text.below.ecg"_s,
         .acceptedExtensions = QStringList{u"pdf"_s},
         .outputExtensions = QStringList{u"csv"_s},
         .execution = ExecutionMode::hybrid,
         .run = run,
         .options = {CommonOptions::text()}},
        {.id = u"summarize-text"_s,
         .name = u"Summarize Text"_s,
         .category = ToolCategory::ai,
         .summary = u"Résumé court, détaillé ou en liste à puces."_s,
         .systemImage = u"text.append"_s,
         .execution = ExecutionMode::hybrid,
         .run = run,
         .text = TextInput::required},
        {.id = u"summarize-file"_s,
         .name = u"Summarize File"_s,
         .category = ToolCategory::ai,
         .summary = u"Résume un PDF, DOCX, TXT ou une transcription."_s,
         .systemImage = u"doc.text.magnifyingglass"_s,
         .acceptedExtensions = QStringList{u"pdf"_s, u"txt"_s, u"docx"_s, u"md"_s},
         .execution = ExecutionMode::hybrid,
         .run = run,
         .text = TextInput::required},
        {.id = u"translate"_s,
         .name = u"Translate"_s,
         .category = ToolCategory::ai,
         .summary = u"Traduit entre FR, EN, ES, DE, IT."_s,
         .systemImage = u"character.book.closed"_s,
         .execution = ExecutionMode::hybrid,
         .run = run,
         .text = TextInput::required,
         .options = {language}},
        {.id = u"rewrite"_s,
         .name = u"Rewrite"_s,
         .category = ToolCategory::ai,
         .summary = u"Pro, plus simple, plus court, plus humain."_s,
         .systemImage = u"wand.and.stars"_s,
         .execution = ExecutionMode::hybrid,
         .run = run,
         .text = TextInput::required,
         .options = {{.name = u"style"_s,
                      .label = u"Style"_s,
                      .flag = u"style"_s,
                      .valueName = u"S"_s,
                      .help = u"style de réécriture"_s,
                      .control = ControlKind::field,
                      .placeholder = u"plus court / plus pro / plus humain"_s,
                      .aliases = {u"secondary"_s}}}},
        {.id = u"correct-text"_s,
         .name = u"Correct Text"_s,
         .category = ToolCategory::ai,
         .summary = u"Orthographe, grammaire, ponctuation, style."_s,
         .systemImage = u"checkmark.bubble"_s,
         .execution = ExecutionMode::hybrid,
         .run = run,
         .text = TextInput::required},
        {.id = u"extract-tasks"_s,
         .name = u"Extract Tasks"_s,
         .category = ToolCategory::ai,
         .summary = u"Tâches, priorités et échéances depuis un texte."_s,
         .systemImage = u"checklist"_s,
         .execution = ExecutionMode::hybrid,
         .run = run,
         .text = TextInput::required},
        {.id = u"create-email"_s,
         .name = u"Create Email"_s,
         .category = ToolCategory::ai,
         .summary = u"Transforme des notes en email clair."_s,
         .systemImage = u"envelope.badge"_s,
         .execution = ExecutionMode::hybrid,
         .run = run,
         .text = TextInput::required},
        {.id = u"reply-email"_s,
         .name = u"Reply To Email"_s,
         .category = ToolCategory::ai,
         .summary = u"Propose une réponse à un email client."_s,
         .systemImage = u"arrowshape.turn.up.left"_s,
         .execution = ExecutionMode::hybrid,
         .run = run,
         .text = TextInput::required},
        {.id = u"social-post"_s,
         .name = u"Create Social Post"_s,
         .category = ToolCategory::ai,
         .summary = u"LinkedIn, X, Instagram, Facebook."_s,
         .systemImage = u"megaphone"_s,
         .execution = ExecutionMode::hybrid,
         .run = run,
         .text = TextInput::required,
         .options = {{.name = u"network"_s,
                      .type = OptionType::choice,
                      .label = u"Réseau"_s,
                      .flag = u"network"_s,
                      .valueName = u"R"_s,
                      .help = u"réseau social (LinkedIn, X, Instagram, Facebook)"_s,
                      .control = ControlKind::menu,
                      .choices = {{u"LinkedIn"_s, u"LinkedIn"_s},
                                  {u"X"_s, u"X"_s},
                                  {u"Instagram"_s, u"Instagram"_s},
                                  {u"Facebook"_s, u"Facebook"_s}},
                      .aliases = {u"secondary"_s}}}},
        {.id = u"blog-outline"_s,
         .name = u"Create Blog Outline"_s,
         .category = ToolCategory::ai,
         .summary = u"Génère le plan d'un article."_s,
         .systemImage = u"list.bullet.rectangle"_s,
         .execution = ExecutionMode::hybrid,
         .run = run,
         .text = TextInput::required},
        {.id = u"explain-document"_s,
         .name = u"Explain Document"_s,
         .category = ToolCategory::ai,
         .summary = u"Explique un document en langage simple."_s,
         .systemImage = u"lightbulb"_s,
         .acceptedExtensions = QStringList{u"pdf"_s, u"txt"_s, u"md"_s},
         .execution = ExecutionMode::hybrid,
         .run = run,
         .text = TextInput::required},
        {.id = u"contract-risk"_s,
         .name = u"Contract Risk Summary"_s,
         .category = ToolCategory::ai,
         .summary = u"Repère les clauses à vérifier (non juridique)."_s,
         .systemImage = u"exclamationmark.shield"_s,
         .acceptedExtensions = QStringList{u"pdf"_s, u"txt"_s, u"docx"_s},
         .execution = ExecutionMode::hybrid,
         .run = run,
         .text = TextInput::required},
        {.id = u"filename-generator"_s,
         .name = u"File Name Generator"_s,
         .category = ToolCategory::ai,
         .summary = u"Propose un nom de fichier clair."_s,
         .systemImage = u"character.cursor.ibeam"_s,
         .execution = ExecutionMode::hybrid,
         .run = run,
         .text = TextInput::required},
        {.id = u"text-to-bullets"_s,
         .name = u"Text To Bullet Points"_s,
         .category = ToolCategory::ai,
         .summary = u"Transforme un texte long en liste claire."_s,
         .systemImage = u"list.bullet"_s,
         .execution = ExecutionMode::hybrid,
         .run = run,
         .text = TextInput::required},
        {.id = u"bullets-to-text"_s,
         .name = u"Bullet Points To Text"_s,
         .category = ToolCategory::ai,
         .summary = u"Transforme des notes en texte rédigé."_s,
         .systemImage = u"text.alignleft"_s,
         .execution = ExecutionMode::hybrid,
         .run = run,
         .text = TextInput::required},
        {.id = u"youtube-summary"_s,
         .name = u"YouTube Summary"_s,
         .category = ToolCategory::web,
         .summary = u"Résume une vidéo YouTube depuis son URL."_s,
         .systemImage = u"play.rectangle"_s,
         .execution = ExecutionMode::cloud,
         .run = run,
         .text = TextInput::required,
         .textLabel = u"URL YouTube"_s},
        {.id = u"url-summary"_s,
         .name = u"URL To Summary"_s,
         .category = ToolCategory::web,
         .summary = u"Résumé propre d'un article web."_s,
         .systemImage = u"link.badge.plus"_s,
         .execution = ExecutionMode::cloud,
         .run = run,
         .text = TextInput::required,
         .textLabel = u"URL de l'article"_s},
        // The quote is pasted in the editor: without it the window would have no way to give the
        // tool its text (it takes no file).
        {.id = u"quote-to-invoice"_s,
         .name = u"Quote To Invoice"_s,
         .category = ToolCategory::freelance,
         .summary = u"Transforme un devis en facture."_s,
         .systemImage = u"doc.text.fill"_s,
         .execution = ExecutionMode::hybrid,
         .run = run,
         .text = TextInput::required,
         .textLabel = u"Devis"_s},
        // These read a dropped file, or the text given on the command line.
        {.id = u"invoice-extractor"_s,
         .name = u"Invoice Extractor"_s,
         .category = ToolCategory::freelance,
         .summary = u"Extrait les infos d'une facture → CSV."_s,
         .systemImage = u"tablecells"_s,
         .acceptedExtensions = QStringList{u"pdf"_s},
         .outputExtensions = QStringList{u"csv"_s},
         .execution = ExecutionMode::hybrid,
         .run = run,
         .options = {CommonOptions::text()}},
        {.id = u"client-email-reply"_s,
         .name = u"Client Email Reply"_s,
         .category = ToolCategory::freelance,
         .summary = u"Génère une réponse pro à un client."_s,
         .systemImage = u"envelope.arrow.triangle.branch"_s,
         .execution = ExecutionMode::hybrid,
         .run = run,
         .text = TextInput::required},
        {.id = u"time-summary"_s,
         .name = u"Time Summary"_s,
         .category = ToolCategory::freelance,
         .summary = u"Transforme vos notes de temps en récap."_s,
         .systemImage = u"clock.badge.checkmark"_s,
         .execution = ExecutionMode::hybrid,
         .run = run,
         .text = TextInput::required},
        {.id = u"brief-cleaner"_s,
         .name = u"Brief Cleaner"_s,
         .category = ToolCategory::freelance,
         .summary = u"Transforme un brief brouillon en brief clair."_s,
         .systemImage = u"doc.append"_s,
         .execution = ExecutionMode::hybrid,
         .run = run,
         .text = TextInput::required},
        {.id = u"deliverable-checklist"_s,
         .name = u"Deliverable Checklist"_s,
         .category = ToolCategory::freelance,
         .summary = u"Génère une checklist de livraison."_s,
         .systemImage = u"checklist.checked"_s,
         .execution = ExecutionMode::hybrid,
         .run = run,
         .text = TextInput::required},
        {.id = u"contract-summary"_s,
         .name = u"Contract Summary"_s,
         .category = ToolCategory::freelance,
         .summary = u"Résume un contrat, signale les points sensibles."_s,
         .systemImage = u"doc.text.magnifyingglass"_s,
         .acceptedExtensions = QStringList{u"pdf"_s, u"docx"_s, u"txt"_s},
         .execution = ExecutionMode::hybrid,
         .run = run,
         .text = TextInput::required},
        {.id = u"clipboard-translator"_s,
         .name = u"Clipboard Translator"_s,
         .category = ToolCategory::system,
         .summary = u"Traduit le contenu du presse-papiers."_s,
         .systemImage = u"globe.badge.chevron.backward"_s,
         .execution = ExecutionMode::hybrid,
         .run = run,
         .options = {language},
         .needsGui = true},
        {.id = u"clipboard-summarizer"_s,
         .name = u"Clipboard Summarizer"_s,
         .category = ToolCategory::system,
         .summary = u"Résume le contenu du presse-papiers."_s,
         .systemImage = u"doc.on.clipboard.fill"_s,
         .execution = ExecutionMode::hybrid,
         .run = run,
         .needsGui = true},
    };
}

} // namespace AITools
