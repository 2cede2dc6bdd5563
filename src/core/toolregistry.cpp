/*
 * Holds the fixed tool catalog as one constant table and serves it three ways: the whole list in
 * declared order, an index by tool id, and one list per category. Shared extension lists for
 * audio, video and images feed many rows. Each collection is a function-local static, built on its
 * first call and never changed afterwards. The returned references therefore stay valid for the
 * program's life, and the language initialises each static once even when first calls race. byID
 * and tools keep their own copies of the rows.
 */
#include "toolregistry.h"

using namespace Qt::Literals::StringLiterals;

namespace ToolRegistry {

// Audio extensions, lowercase and without a dot, used by the audio rows that take files
// (audio-extract takes video instead). Alternate spellings such as aiff and aif are separate
// entries.
const QStringList &aud() {
    static const QStringList list{u"mp3"_s, u"wav"_s, u"m4a"_s, u"aac"_s, u"aiff"_s, u"aif"_s, u"flac"_s, u"ogg"_s};
    return list;
}

// Video extensions used by every video row and by audio-extract. The list is built once and
// returned by reference, so a caller that needs a changed list must copy it.
const QStringList &vid() {
    static const QStringList list{u"mov"_s, u"mp4"_s, u"m4v"_s, u"mkv"_s, u"avi"_s, u"webm"_s, u"mxf"_s};
    return list;
}

// Image extensions used by most image rows, by images-to-pdf and by qr-reader. jpg/jpeg, tiff/tif
// and heic/heif appear as separate spellings.
const QStringList &img() {
    static const QStringList list{u"png"_s, u"jpg"_s,  u"jpeg"_s, u"webp"_s, u"avif"_s, u"tiff"_s,
                                  u"tif"_s, u"heic"_s, u"heif"_s, u"bmp"_s,  u"gif"_s};
    return list;
}

namespace {

// The whole catalog, in order. Every entry is official and not new; only pdf-sign is `soon`.
const QList<ToolDefinition> &catalog() {
    // clang-format off
    static const QList<ToolDefinition> rows{
    // audio (10)
    {u"speak-to-text"_s, u"Speak To Text"_s, ToolCategory::audio, u"Parlez, TOBRIX écrit. Dictée locale, copie auto."_s, u"mic"_s, {}, {}, ExecutionMode::local, ToolStatus::ready},
    {u"speak-fr-en"_s, u"Speak French → English"_s, ToolCategory::audio, u"Parlez français, obtenez un texte anglais naturel."_s, u"character.bubble"_s, {}, {}, ExecutionMode::local, ToolStatus::ready},
    {u"audio-to-text"_s, u"Audio To Text"_s, ToolCategory::audio, u"Transcrivez un fichier audio en TXT / SRT / VTT."_s, u"doc.text.below.ecg"_s, aud(), QStringList{u"txt"_s, u"srt"_s, u"vtt"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"batch-audio-transcription"_s, u"Batch Transcription"_s, ToolCategory::audio, u"Transcrivez plusieurs fichiers d'un coup."_s, u"square.stack.3d.up"_s, aud(), QStringList{u"txt"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"meeting-summary"_s, u"Meeting Summary"_s, ToolCategory::audio, u"Résumé, décisions, tâches et échéances d'une réunion."_s, u"person.2.wave.2"_s, aud(), {}, ExecutionMode::hybrid, ToolStatus::ready},
    {u"audio-cleaner"_s, u"Audio Cleaner"_s, ToolCategory::audio, u"Réduit le bruit, normalise le volume, clarifie la voix."_s, u"waveform.badge.minus"_s, aud(), QStringList{u"wav"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"audio-converter"_s, u"Audio Converter"_s, ToolCategory::audio, u"Convertit entre MP3, WAV, AAC, FLAC, M4A."_s, u"arrow.left.arrow.right"_s, aud(), QStringList{u"mp3"_s, u"wav"_s, u"aac"_s, u"flac"_s, u"m4a"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"audio-extract"_s, u"Extract Audio"_s, ToolCategory::audio, u"Extrait la piste audio d'une vidéo."_s, u"waveform.path"_s, vid(), QStringList{u"m4a"_s, u"mp3"_s, u"wav"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"podcast-chapters"_s, u"Podcast Chapters"_s, ToolCategory::audio, u"Chapitres horodatés + résumé d'un long audio."_s, u"list.bullet.indent"_s, aud(), {}, ExecutionMode::hybrid, ToolStatus::ready},
    {u"voice-notes-organizer"_s, u"Voice Notes Organizer"_s, ToolCategory::audio, u"Transcrit, renomme et classe vos notes vocales."_s, u"tray.full"_s, aud(), {}, ExecutionMode::hybrid, ToolStatus::ready},
    // video (20)
    {u"video-compress"_s, u"Video Compress"_s, ToolCategory::video, u"Réduit le poids d'une vidéo (H.264/H.265)."_s, u"arrow.down.right.and.arrow.up.left"_s, vid(), QStringList{u"mp4"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"video-convert"_s, u"Video Convert"_s, ToolCategory::video, u"MOV ↔ MP4, MKV/AVI → MP4, ProRes → H.264."_s, u"film.stack"_s, vid(), QStringList{u"mp4"_s, u"mov"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"prores-export"_s, u"ProRes Export"_s, ToolCategory::video, u"Exporte en ProRes 422 / HQ / LT / Proxy."_s, u"film"_s, vid(), QStringList{u"mov"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"create-proxy"_s, u"Create Proxy"_s, ToolCategory::video, u"Génère des proxies de montage 720p/1080p."_s, u"rectangle.on.rectangle"_s, vid(), QStringList{u"mov"_s, u"mp4"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"video-upscale"_s, u"Video Upscale"_s, ToolCategory::video, u"Augmente la résolution (1080p → 4K)."_s, u"arrow.up.left.and.arrow.down.right"_s, vid(), QStringList{u"mp4"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"video-denoise"_s, u"Video Denoise"_s, ToolCategory::video, u"Réduit le bruit vidéo, améliore l'image."_s, u"camera.filters"_s, vid(), QStringList{u"mp4"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"video-stabilize"_s, u"Video Stabilize"_s, ToolCategory::video, u"Stabilisation automatique des plans."_s, u"hand.raised"_s, vid(), QStringList{u"mp4"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"create-gif"_s, u"Create GIF"_s, ToolCategory::video, u"Transforme une vidéo en GIF optimisé."_s, u"photo.stack"_s, vid(), QStringList{u"gif"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"extract-frames"_s, u"Extract Frames"_s, ToolCategory::video, u"Extrait des images à intervalle régulier."_s, u"square.grid.3x3"_s, vid(), QStringList{u"png"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"generate-subtitles"_s, u"Generate Subtitles"_s, ToolCategory::video, u"Transcrit l'audio → sous-titres SRT/VTT."_s, u"captions.bubble"_s, vid(), QStringList{u"srt"_s, u"vtt"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"burn-subtitles"_s, u"Burn Subtitles"_s, ToolCategory::video, u"Incruste les sous-titres dans la vidéo."_s, u"text.below.photo"_s, vid(), QStringList{u"mp4"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"vertical-export"_s, u"Vertical Export"_s, ToolCategory::video, u"Recadre en 9:16 pour TikTok / Reels / Shorts."_s, u"rectangle.portrait"_s, vid(), QStringList{u"mp4"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"square-export"_s, u"Square Export"_s, ToolCategory::video, u"Recadre en format carré 1:1."_s, u"square"_s, vid(), QStringList{u"mp4"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"social-export"_s, u"Social Media Export"_s, ToolCategory::video, u"Presets YouTube / Insta / TikTok / LinkedIn / X."_s, u"square.and.arrow.up"_s, vid(), QStringList{u"mp4"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"trim-video"_s, u"Trim Video"_s, ToolCategory::video, u"Coupe le début / la fin d'une vidéo."_s, u"scissors"_s, vid(), QStringList{u"mp4"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"clip-30s"_s, u"Extract 30s Clip"_s, ToolCategory::video, u"Crée automatiquement un extrait de 30 secondes."_s, u"timer"_s, vid(), QStringList{u"mp4"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"thumbnail-generator"_s, u"Thumbnail Generator"_s, ToolCategory::video, u"Choisit une frame et exporte une miniature."_s, u"photo.badge.plus"_s, vid(), QStringList{u"png"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"video-metadata-cleaner"_s, u"Video Metadata Cleaner"_s, ToolCategory::video, u"Supprime les métadonnées d'une vidéo."_s, u"eye.slash"_s, vid(), QStringList{u"mp4"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"black-bar-remover"_s, u"Black Bar Remover"_s, ToolCategory::video, u"Détecte et recadre les bandes noires."_s, u"rectangle.compress.vertical"_s, vid(), QStringList{u"mp4"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"shot-contact-sheet"_s, u"Shot Contact Sheet"_s, ToolCategory::video, u"Planche-contact des rushes."_s, u"rectangle.grid.3x2"_s, vid(), QStringList{u"png"_s}, ExecutionMode::local, ToolStatus::ready},
    // images (16)
    {u"image-convert"_s, u"Image Convert"_s, ToolCategory::images, u"PNG, JPG, WEBP, TIFF, HEIC — conversion instantanée."_s, u"arrow.left.arrow.right.square"_s, img(), QStringList{u"png"_s, u"jpg"_s, u"tiff"_s, u"heic"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"image-compress"_s, u"Image Compress"_s, ToolCategory::images, u"Allège une image en gardant la qualité visuelle."_s, u"arrow.down.circle"_s, img(), QStringList{u"jpg"_s, u"png"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"image-resize"_s, u"Image Resize"_s, ToolCategory::images, u"Redimensionne par largeur, hauteur ou pourcentage."_s, u"aspectratio"_s, img(), QStringList{u"png"_s, u"jpg"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"remove-background"_s, u"Remove Background"_s, ToolCategory::images, u"Détourage automatique → PNG transparent."_s, u"person.crop.rectangle.badge.xmark"_s, img(), QStringList{u"png"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"add-white-bg"_s, u"Add White Background"_s, ToolCategory::images, u"Remplace la transparence par du blanc."_s, u"square.fill"_s, img(), QStringList{u"jpg"_s, u"png"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"image-upscale"_s, u"Image Upscale"_s, ToolCategory::images, u"Agrandit x2 / x4 avec amélioration IA."_s, u"arrow.up.backward.and.arrow.down.forward"_s, img(), QStringList{u"png"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"ocr-image"_s, u"OCR Image"_s, ToolCategory::images, u"Récupère le texte d'une image (Vision)."_s, u"text.viewfinder"_s, img(), QStringList{u"txt"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"batch-rename-images"_s, u"Batch Rename Images"_s, ToolCategory::images, u"Renomme par date, dimensions ou numéro."_s, u"textformat.123"_s, img(), {}, ExecutionMode::local, ToolStatus::ready},
    {u"image-metadata-cleaner"_s, u"Metadata Cleaner"_s, ToolCategory::images, u"Supprime EXIF, GPS et infos appareil."_s, u"mappin.slash"_s, img(), QStringList{u"jpg"_s, u"png"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"watermark"_s, u"Watermark"_s, ToolCategory::images, u"Ajoute un logo ou un texte en filigrane."_s, u"drop"_s, img(), QStringList{u"png"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"screenshot-beautifier"_s, u"Screenshot Beautifier"_s, ToolCategory::images, u"Fond, coins arrondis et ombre pour vos captures."_s, u"sparkle.magnifyingglass"_s, img(), QStringList{u"png"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"color-extractor"_s, u"Color Extractor"_s, ToolCategory::images, u"Extrait la palette de couleurs (hex)."_s, u"eyedropper.halffull"_s, img(), {}, ExecutionMode::local, ToolStatus::ready},
    {u"image-to-pdf"_s, u"Image To PDF"_s, ToolCategory::images, u"Assemble des images en un PDF."_s, u"doc.fill.badge.plus"_s, img(), QStringList{u"pdf"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"icon-extractor"_s, u"App Icon Extractor"_s, ToolCategory::images, u"Extrait l'icône haute résolution d'une app."_s, u"app.badge"_s, QStringList{u"app"_s, u"desktop"_s}, QStringList{u"png"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"app-icon-generator"_s, u"App Icon Generator"_s, ToolCategory::images, u"Génère toutes les tailles d'icône macOS."_s, u"app.gift"_s, img(), QStringList{u"png"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"image-flip"_s, u"Image Flip"_s, ToolCategory::images, u"Retourne une image : miroir horizontal ou vertical."_s, u"arrow.left.arrow.right"_s, img(), QStringList{u"png"_s}, ExecutionMode::local, ToolStatus::ready},
    // pdf (14)
    {u"pdf-compress"_s, u"PDF Compress"_s, ToolCategory::pdf, u"Réduit le poids d'un PDF."_s, u"arrow.down.doc"_s, QStringList{u"pdf"_s}, QStringList{u"pdf"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"pdf-merge"_s, u"PDF Merge"_s, ToolCategory::pdf, u"Fusionne plusieurs PDF en un seul."_s, u"doc.on.doc"_s, QStringList{u"pdf"_s}, QStringList{u"pdf"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"pdf-split"_s, u"PDF Split"_s, ToolCategory::pdf, u"Découpe un PDF page par page."_s, u"doc.badge.ellipsis"_s, QStringList{u"pdf"_s}, QStringList{u"pdf"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"pdf-ocr"_s, u"PDF OCR"_s, ToolCategory::pdf, u"Rend un PDF scanné recherchable."_s, u"doc.text.magnifyingglass"_s, QStringList{u"pdf"_s}, QStringList{u"pdf"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"pdf-to-word"_s, u"PDF To Word"_s, ToolCategory::pdf, u"Convertit un PDF en DOCX."_s, u"doc.richtext"_s, QStringList{u"pdf"_s}, QStringList{u"docx"_s}, ExecutionMode::cloud, ToolStatus::ready},
    {u"pdf-to-images"_s, u"PDF To Images"_s, ToolCategory::pdf, u"Exporte chaque page en PNG/JPG."_s, u"photo.on.rectangle"_s, QStringList{u"pdf"_s}, QStringList{u"png"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"images-to-pdf"_s, u"Images To PDF"_s, ToolCategory::pdf, u"Crée un PDF à partir d'images."_s, u"doc.fill.badge.plus"_s, img(), QStringList{u"pdf"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"pdf-sign"_s, u"PDF Sign"_s, ToolCategory::pdf, u"Ajoute une signature ou du texte au PDF."_s, u"signature"_s, QStringList{u"pdf"_s}, QStringList{u"pdf"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"pdf-summary"_s, u"PDF Summary"_s, ToolCategory::pdf, u"Résume le document, extrait les points clés."_s, u"text.redaction"_s, QStringList{u"pdf"_s}, {}, ExecutionMode::hybrid, ToolStatus::ready},
    {u"pdf-extract-text"_s, u"PDF Extract Text"_s, ToolCategory::pdf, u"Extrait tout le texte d'un PDF."_s, u"doc.plaintext"_s, QStringList{u"pdf"_s}, QStringList{u"txt"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"pdf-extract-images"_s, u"PDF Extract Images"_s, ToolCategory::pdf, u"Extrait toutes les images d'un PDF."_s, u"photo.stack"_s, QStringList{u"pdf"_s}, QStringList{u"png"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"pdf-reorder"_s, u"PDF Page Reorder"_s, ToolCategory::pdf, u"Réorganise les pages d'un PDF."_s, u"arrow.up.arrow.down"_s, QStringList{u"pdf"_s}, QStringList{u"pdf"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"pdf-protect"_s, u"PDF Password Protect"_s, ToolCategory::pdf, u"Ajoute un mot de passe à un PDF."_s, u"lock.doc"_s, QStringList{u"pdf"_s}, QStringList{u"pdf"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"pdf-invoice-reader"_s, u"PDF Invoice Reader"_s, ToolCategory::pdf, u"Détecte montant, date, client, TVA → CSV."_s, u"doc.text.below.ecg"_s, QStringList{u"pdf"_s}, QStringList{u"csv"_s}, ExecutionMode::hybrid, ToolStatus::ready},
    // ai (15)
    {u"summarize-text"_s, u"Summarize Text"_s, ToolCategory::ai, u"Résumé court, détaillé ou en bullet points."_s, u"text.append"_s, {}, {}, ExecutionMode::hybrid, ToolStatus::ready},
    {u"summarize-file"_s, u"Summarize File"_s, ToolCategory::ai, u"Résume un PDF, DOCX, TXT ou une transcription."_s, u"doc.text.magnifyingglass"_s, QStringList{u"pdf"_s, u"txt"_s, u"docx"_s, u"md"_s}, {}, ExecutionMode::hybrid, ToolStatus::ready},
    {u"translate"_s, u"Translate"_s, ToolCategory::ai, u"Traduit entre FR, EN, ES, DE, IT."_s, u"character.book.closed"_s, {}, {}, ExecutionMode::hybrid, ToolStatus::ready},
    {u"rewrite"_s, u"Rewrite"_s, ToolCategory::ai, u"Pro, plus simple, plus court, plus humain."_s, u"wand.and.stars"_s, {}, {}, ExecutionMode::hybrid, ToolStatus::ready},
    {u"correct-text"_s, u"Correct Text"_s, ToolCategory::ai, u"Orthographe, grammaire, ponctuation, style."_s, u"checkmark.bubble"_s, {}, {}, ExecutionMode::hybrid, ToolStatus::ready},
    {u"extract-tasks"_s, u"Extract Tasks"_s, ToolCategory::ai, u"Tâches, priorités et échéances depuis un texte."_s, u"checklist"_s, {}, {}, ExecutionMode::hybrid, ToolStatus::ready},
    {u"create-email"_s, u"Create Email"_s, ToolCategory::ai, u"Transforme des notes en email clair."_s, u"envelope.badge"_s, {}, {}, ExecutionMode::hybrid, ToolStatus::ready},
    {u"reply-email"_s, u"Reply To Email"_s, ToolCategory::ai, u"Propose une réponse à un email client."_s, u"arrowshape.turn.up.left"_s, {}, {}, ExecutionMode::hybrid, ToolStatus::ready},
    {u"social-post"_s, u"Create Social Post"_s, ToolCategory::ai, u"LinkedIn, X, Instagram, Facebook."_s, u"megaphone"_s, {}, {}, ExecutionMode::hybrid, ToolStatus::ready},
    {u"blog-outline"_s, u"Create Blog Outline"_s, ToolCategory::ai, u"Génère le plan d'un article."_s, u"list.bullet.rectangle"_s, {}, {}, ExecutionMode::hybrid, ToolStatus::ready},
    {u"explain-document"_s, u"Explain Document"_s, ToolCategory::ai, u"Explique un document en langage simple."_s, u"lightbulb"_s, QStringList{u"pdf"_s, u"txt"_s, u"md"_s}, {}, ExecutionMode::hybrid, ToolStatus::ready},
    {u"contract-risk"_s, u"Contract Risk Summary"_s, ToolCategory::ai, u"Repère les clauses à vérifier (non juridique)."_s, u"exclamationmark.shield"_s, QStringList{u"pdf"_s, u"txt"_s, u"docx"_s}, {}, ExecutionMode::hybrid, ToolStatus::ready},
    {u"filename-generator"_s, u"File Name Generator"_s, ToolCategory::ai, u"Propose un nom de fichier clair."_s, u"character.cursor.ibeam"_s, {}, {}, ExecutionMode::hybrid, ToolStatus::ready},
    {u"text-to-bullets"_s, u"Text To Bullet Points"_s, ToolCategory::ai, u"Transforme un texte long en liste claire."_s, u"list.bullet"_s, {}, {}, ExecutionMode::hybrid, ToolStatus::ready},
    {u"bullets-to-text"_s, u"Bullet Points To Text"_s, ToolCategory::ai, u"Transforme des notes en texte rédigé."_s, u"text.alignleft"_s, {}, {}, ExecutionMode::hybrid, ToolStatus::ready},
    // files (9)
    {u"batch-rename"_s, u"Batch Rename"_s, ToolCategory::files, u"Renomme en masse : préfixe, n°, date."_s, u"textformat.abc"_s, {}, {}, ExecutionMode::local, ToolStatus::ready},
    {u"folder-size-analyzer"_s, u"Folder Size Analyzer"_s, ToolCategory::files, u"Repère les dossiers les plus lourds."_s, u"chart.pie"_s, {}, {}, ExecutionMode::local, ToolStatus::ready},
    {u"duplicate-finder"_s, u"Duplicate Finder"_s, ToolCategory::files, u"Trouve les doublons (hash + taille)."_s, u"doc.on.doc.fill"_s, {}, {}, ExecutionMode::local, ToolStatus::ready},
    {u"archive-extractor"_s, u"Archive Extractor"_s, ToolCategory::files, u"Décompresse ZIP, TAR, GZ."_s, u"archivebox"_s, QStringList{u"zip"_s, u"tar"_s, u"gz"_s, u"tgz"_s}, {}, ExecutionMode::local, ToolStatus::ready},
    {u"archive-creator"_s, u"Archive Creator"_s, ToolCategory::files, u"Crée une archive ZIP."_s, u"archivebox.fill"_s, {}, {}, ExecutionMode::local, ToolStatus::ready},
    {u"hash-generator"_s, u"Hash Generator"_s, ToolCategory::files, u"MD5, SHA-1, SHA-256 d'un fichier."_s, u"number.square"_s, QStringList{u"*"_s}, {}, ExecutionMode::local, ToolStatus::ready},
    {u"checksum-verify"_s, u"Checksum Verify"_s, ToolCategory::files, u"Compare un hash fourni au fichier."_s, u"checkmark.seal"_s, QStringList{u"*"_s}, {}, ExecutionMode::local, ToolStatus::ready},
    {u"file-cleaner"_s, u"File Cleaner"_s, ToolCategory::files, u"Supprime temporaires, caches, fichiers vides."_s, u"trash"_s, {}, {}, ExecutionMode::local, ToolStatus::ready},
    {u"smart-folder-organizer"_s, u"Smart Folder Organizer"_s, ToolCategory::files, u"Classe les fichiers par type, date, projet."_s, u"folder.badge.gearshape"_s, {}, {}, ExecutionMode::local, ToolStatus::ready},
    // web (8)
    {u"youtube-summary"_s, u"YouTube Summary"_s, ToolCategory::web, u"Résume une vidéo YouTube depuis son URL."_s, u"play.rectangle"_s, {}, {}, ExecutionMode::cloud, ToolStatus::ready},
    {u"youtube-transcript"_s, u"YouTube Transcript"_s, ToolCategory::web, u"Extrait la transcription d'une vidéo."_s, u"captions.bubble"_s, {}, {}, ExecutionMode::cloud, ToolStatus::ready},
    {u"url-summary"_s, u"URL To Summary"_s, ToolCategory::web, u"Résumé propre d'un article web."_s, u"link.badge.plus"_s, {}, {}, ExecutionMode::cloud, ToolStatus::ready},
    {u"url-markdown"_s, u"URL To Markdown"_s, ToolCategory::web, u"Convertit un article en Markdown."_s, u"doc.plaintext"_s, {}, {}, ExecutionMode::cloud, ToolStatus::ready},
    {u"website-screenshot"_s, u"Website Screenshot"_s, ToolCategory::web, u"Capture d'une page web."_s, u"camera.viewfinder"_s, {}, {}, ExecutionMode::local, ToolStatus::ready},
    {u"link-cleaner"_s, u"Link Cleaner"_s, ToolCategory::web, u"Supprime le tracking UTM des URL."_s, u"link.badge.plus"_s, {}, {}, ExecutionMode::local, ToolStatus::ready},
    {u"qr-generator"_s, u"QR Code Generator"_s, ToolCategory::web, u"Génère un QR code depuis texte ou URL."_s, u"qrcode"_s, {}, QStringList{u"png"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"qr-reader"_s, u"QR Code Reader"_s, ToolCategory::web, u"Lit un QR code depuis une image."_s, u"qrcode.viewfinder"_s, img(), {}, ExecutionMode::local, ToolStatus::ready},
    // freelance (8)
    {u"quote-to-invoice"_s, u"Quote To Invoice"_s, ToolCategory::freelance, u"Transforme un devis en facture."_s, u"doc.text.fill"_s, {}, {}, ExecutionMode::hybrid, ToolStatus::ready},
    {u"invoice-extractor"_s, u"Invoice Extractor"_s, ToolCategory::freelance, u"Extrait les infos d'une facture → CSV."_s, u"tablecells"_s, QStringList{u"pdf"_s}, QStringList{u"csv"_s}, ExecutionMode::hybrid, ToolStatus::ready},
    {u"client-email-reply"_s, u"Client Email Reply"_s, ToolCategory::freelance, u"Génère une réponse pro à un client."_s, u"envelope.arrow.triangle.branch"_s, {}, {}, ExecutionMode::hybrid, ToolStatus::ready},
    {u"project-folder-generator"_s, u"Project Folder Generator"_s, ToolCategory::freelance, u"Crée l'arborescence d'un nouveau projet."_s, u"folder.badge.plus"_s, {}, {}, ExecutionMode::local, ToolStatus::ready},
    {u"time-summary"_s, u"Time Summary"_s, ToolCategory::freelance, u"Transforme vos notes de temps en récap."_s, u"clock.badge.checkmark"_s, {}, {}, ExecutionMode::hybrid, ToolStatus::ready},
    {u"brief-cleaner"_s, u"Brief Cleaner"_s, ToolCategory::freelance, u"Transforme un brief brouillon en brief clair."_s, u"doc.append"_s, {}, {}, ExecutionMode::hybrid, ToolStatus::ready},
    {u"deliverable-checklist"_s, u"Deliverable Checklist"_s, ToolCategory::freelance, u"Génère une checklist de livraison."_s, u"checklist.checked"_s, {}, {}, ExecutionMode::hybrid, ToolStatus::ready},
    {u"contract-summary"_s, u"Contract Summary"_s, ToolCategory::freelance, u"Résume un contrat, signale les points sensibles."_s, u"doc.text.magnifyingglass"_s, QStringList{u"pdf"_s, u"docx"_s, u"txt"_s}, {}, ExecutionMode::hybrid, ToolStatus::ready},
    // developer (10)
    {u"json-formatter"_s, u"JSON Formatter"_s, ToolCategory::developer, u"Formate et valide du JSON."_s, u"curlybraces"_s, {}, {}, ExecutionMode::local, ToolStatus::ready},
    {u"csv-cleaner"_s, u"CSV Cleaner"_s, ToolCategory::developer, u"Nettoie et uniformise un CSV."_s, u"tablecells"_s, QStringList{u"csv"_s}, QStringList{u"csv"_s}, ExecutionMode::local, ToolStatus::ready},
    {u"markdown-cleaner"_s, u"Markdown Cleaner"_s, ToolCategory::developer, u"Nettoie du Markdown."_s, u"text.alignleft"_s, {}, {}, ExecutionMode::local, ToolStatus::ready},
    {u"regex-tester"_s, u"Regex Tester"_s, ToolCategory::developer, u"Teste une expression régulière."_s, u"asterisk"_s, {}, {}, ExecutionMode::local, ToolStatus::ready},
    {u"base64"_s, u"Base64 Encode / Decode"_s, ToolCategory::developer, u"Encode et décode en Base64."_s, u"arrow.up.arrow.down.square"_s, {}, {}, ExecutionMode::local, ToolStatus::ready},
    {u"url-encode"_s, u"URL Encode / Decode"_s, ToolCategory::developer, u"Encode et décode des URL."_s, u"link"_s, {}, {}, ExecutionMode::local, ToolStatus::ready},
    {u"timestamp-converter"_s, u"Timestamp Converter"_s, ToolCategory::developer, u"Unix ↔ date lisible."_s, u"clock.arrow.2.circlepath"_s, {}, {}, ExecutionMode::local, ToolStatus::ready},
    {u"color-converter"_s, u"Color Converter"_s, ToolCategory::developer, u"HEX ↔ RGB ↔ HSL."_s, u"paintpalette"_s, {}, {}, ExecutionMode::local, ToolStatus::ready},
    {u"lorem-ipsum"_s, u"Lorem Ipsum Generator"_s, ToolCategory::developer, u"Génère du texte de remplissage."_s, u"text.justify"_s, {}, {}, ExecutionMode::local, ToolStatus::ready},
    {u"uuid-generator"_s, u"UUID Generator"_s, ToolCategory::developer, u"Génère des UUID."_s, u"number"_s, {}, {}, ExecutionMode::local, ToolStatus::ready},
    // system (4)
    {u"disk-space-helper"_s, u"Disk Space Helper"_s, ToolCategory::system, u"Montre les gros fichiers et dossiers."_s, u"internaldrive"_s, {}, {}, ExecutionMode::local, ToolStatus::ready},
    {u"clipboard-cleaner"_s, u"Clipboard Cleaner"_s, ToolCategory::system, u"Nettoie le texte copié (styles, sauts de ligne)."_s, u"doc.on.clipboard"_s, {}, {}, ExecutionMode::local, ToolStatus::ready},
    {u"clipboard-translator"_s, u"Clipboard Translator"_s, ToolCategory::system, u"Traduit le contenu du presse-papiers."_s, u"globe.badge.chevron.backward"_s, {}, {}, ExecutionMode::hybrid, ToolStatus::ready},
    {u"clipboard-summarizer"_s, u"Clipboard Summarizer"_s, ToolCategory::system, u"Résume le contenu du presse-papiers."_s, u"doc.on.clipboard.fill"_s, {}, {}, ExecutionMode::hybrid, ToolStatus::ready},
    };
    // clang-format on
    return rows;
}

// A linear scan of the whole catalog that keeps one category's rows in catalog order. It is
// file-local and only tools() calls it, so each category is scanned once.
QList<ToolDefinition> filtered(ToolCategory category) {
    QList<ToolDefinition> list;
    for (const auto &t : catalog())
        if (t.category == category)
            list << t;
    return list;
}

} // namespace

// The catalog itself, in declared order: categories run audio, video, images, pdf, ai, files, web,
// freelance, developer, system, and rows keep their order within each.
const QList<ToolDefinition> &all() {
    return catalog();
}

// Index from tool id to its row, built on the first call by inserting every catalog row in order.
// QHash::insert replaces an existing key, so if two rows shared an id, the later one would be
// found.
const QHash<QString, ToolDefinition> &byID() {
    static const QHash<QString, ToolDefinition> index = [] {
        QHash<QString, ToolDefinition> h;
        // Rows are copied into the index once; the catalog's own table stays untouched.
        for (const auto &t : catalog())
            h.insert(t.id, t);
        return h;
    }();
    return index;
}

// A copy of the row for `id`, or nothing. The match is exact and case-sensitive, so "PDF-Merge"
// finds nothing while "pdf-merge" gives the PDF Merge row.
std::optional<ToolDefinition> tool(const QString &id) {
    const auto it = byID().constFind(id);
    if (it == byID().constEnd())
        return std::nullopt;
    // Dereferencing copies the row out of the index, so the caller owns the result.
    return *it;
}

// One list per category, all built together on the first call in the order of
// ToolCategories::allCases, then read by the enum's value. This works only while allCases lists
// the categories in declaration order. For example, tools(ToolCategory::pdf) reads entry 3: the
// fourteen PDF rows from PDF Compress to PDF Invoice Reader, in catalog order.
const QList<ToolDefinition> &tools(ToolCategory category) {
    static const QList<QList<ToolDefinition>> lists = [] {
        QList<QList<ToolDefinition>> l;
        // filtered scans the whole catalog, so building the ten lists costs ten passes, paid once.
        for (auto c : ToolCategories::allCases())
            l << filtered(c);
        return l;
    }();
    // Casting to qsizetype matches QList's index type; system, value 9, is the last entry.
    return lists[static_cast<qsizetype>(category)];
}

} // namespace ToolRegistry
