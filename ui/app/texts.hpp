// Every text the UI shows or logs, in one place.
#pragma once

namespace app::text {

// Login view.
inline constexpr const char* kLoginTitle = "Вход в Mirevel";
inline constexpr const char* kUsernameLabel = "Имя пользователя";
inline constexpr const char* kUsernamePlaceholder = "Введите имя пользователя";
inline constexpr const char* kPasswordLabel = "Пароль";
inline constexpr const char* kPasswordPlaceholder = "Введите пароль";
inline constexpr const char* kLoginButton = "Войти";
// Three ASCII dots, not the single ellipsis character; the loading texts below do the same.
inline constexpr const char* kLoginPending = "Вход...";
inline constexpr const char* kSkipLogin = "Пропустить и просматривать каталог";
// The trailing space is part of the text: it keeps the question apart from what is set right after
// it.
inline constexpr const char* kNoAccount = "Нет аккаунта? ";
inline constexpr const char* kRegister = "Зарегистрироваться";
// Ends in a colon and a space, ready for a detail to be joined on. A failure text without the
// colon, such as `kChapterFailed`, is complete in itself.
inline constexpr const char* kLoginFailed = "Ошибка входа: ";

// Catalogue view.
inline constexpr const char* kAppTitle = "Mirevel Reader";
// The coloured circle is part of the text, so the state shows without a separate icon.
inline constexpr const char* kOnline = "🟢 Онлайн";
inline constexpr const char* kOffline = "🔴 Оффлайн";
inline constexpr const char* kSearchPlaceholder = "Поиск новелл...";
inline constexpr const char* kLocalFiles = "📁 Локальные файлы";
inline constexpr const char* kAvatarAlt = "Avatar";
inline constexpr const char* kNoAvatar = "👤";
inline constexpr const char* kLoadingNovels = "Загрузка новелл...";
inline constexpr const char* kNoNovels = "No novels found";
inline constexpr const char* kPrevious = "← Previous";
inline constexpr const char* kNext = "Next →";
inline constexpr const char* kPage = "Page ";
// Carries both of its spaces, so that "Page ", 2, " of " and 9 join to "Page 2 of 9".
inline constexpr const char* kOf = " of ";
inline constexpr const char* kNoCover = "Нет обложки";
// The leading space lets it follow a number directly: 12 gives "12 глав". `kChaptersStat` differs
// only in its capital letter.
inline constexpr const char* kChaptersSuffix = " глав";
inline constexpr const char* kPageChangedLog = "Page changed: ";
inline constexpr const char* kParseFailed = "Failed to parse: ";

// Shared by the later views.
inline constexpr const char* kBack = "← Назад";
inline constexpr const char* kStartReading = "Начать чтение";
// The reader's header puts this text and the next on its two buttons, with each arrow on the outer
// side.
inline constexpr const char* kPrevChapter = "← Предыдущая";
inline constexpr const char* kNextChapter = "Следующая →";

// Novel detail view.
inline constexpr const char* kNoCoverLarge = "No Cover";
inline constexpr const char* kAuthorPrefix = "Автор: ";
inline constexpr const char* kChaptersStat = " Глав";
// Bare, with no spaces around it, unlike `kNovelSeparator`, which carries its own.
inline constexpr const char* kDivider = "•";
inline constexpr const char* kChaptersHeading = "Главы";
inline constexpr const char* kLoadingChapters = "Загрузка глав...";
inline constexpr const char* kNoChapters = "Нет доступных глав";
// A chapter list that could not be loaded is not shown as empty; the failure's text follows.
inline constexpr const char* kChaptersFailed = "Не удалось загрузить главы: ";
inline constexpr const char* kChapterPrefix = "Гл. ";
inline constexpr const char* kPaidBadge = "💎";
// Done, running and not yet started: this text and the two after it name the three states of a
// download.
inline constexpr const char* kDownloaded = "✓ Скачано";
inline constexpr const char* kDownloading = "⏳ Загрузка...";
inline constexpr const char* kDownload = "⬇ Скачать";
inline constexpr const char* kDownloadFailed = "Download failed: ";

// Reader view.
inline constexpr const char* kLoadingChapter = "Загрузка главы...";
// The reader shows this both when the fetch fails and when the markup cannot be cleaned, so it
// names no cause. In the second case the cause goes to the console.
inline constexpr const char* kChapterFailed = "Failed to load chapter";

// Profile view.
inline constexpr const char* kLogout = "Выйти";
inline constexpr const char* kUserNotFound = "Пользователь не найден";
inline constexpr const char* kLevel = "Уровень";
inline constexpr const char* kXp = "XP";
inline constexpr const char* kCoins = "Монеты";
inline constexpr const char* kReadingListHeading = "Список чтения";
inline constexpr const char* kNotificationsHeading = "Уведомления";
// The same words as `kPickBusy`, but a separate constant, so either can change alone.
inline constexpr const char* kLoadingShort = "Загрузка...";
inline constexpr const char* kReadingListEmpty = "Список чтения пуст";
inline constexpr const char* kNoNotifications = "Нет уведомлений";
// A list that could not be loaded is never shown as empty; the failure's text follows.
inline constexpr const char* kReadingListFailed = "Не удалось загрузить список чтения: ";
inline constexpr const char* kNotificationsFailed = "Не удалось загрузить уведомления: ";
inline constexpr const char* kCoverAlt = "Cover";
inline constexpr const char* kUntitled = "Без названия";
inline constexpr const char* kUnknownAuthor = "Неизвестный автор";
// A rating of 4.5 joined after it reads "★ 4.5".
inline constexpr const char* kRatingStar = "★ ";
inline constexpr const char* kNovelSeparator = " • ";
// Holds the word for a chapter and the spaces on both sides, so a title and a number join on
// directly: "T", this text and 5 give "T • Глава 5".
inline constexpr const char* kChapterSeparator = " • Глава ";

// Local file views.
inline constexpr const char* kLocalFilesHeading = "Локальные файлы";
inline constexpr const char* kPickHeading = "Выберите файл для чтения";
inline constexpr const char* kSupportedFormats =
    "Поддерживаемые форматы: .txt, .epub, .html, .cbz, .zip, .pdf";
inline constexpr const char* kPickFile = "📁 Выбрать файл";
inline constexpr const char* kPickBusy = "Загрузка...";
inline constexpr const char* kLoadingFileInfo = "Загрузка информации о файле...";
inline constexpr const char* kEmptyIcon = "📚";
inline constexpr const char* kPickPrompt = "Выберите файл для начала чтения";
inline constexpr const char* kFileInfoHeading = "Информация о файле";
inline constexpr const char* kFormatPrefix = "Формат: ";
// One label covers both kinds of count, pages and chapters.
inline constexpr const char* kPagesPrefix = "Страниц/Глав: ";
inline constexpr const char* kPickFailed = "Ошибка выбора файла: ";
inline constexpr const char* kOpenFailed = "Ошибка чтения файла: ";
inline constexpr const char* kLoadingFile = "Загрузка файла...";
inline constexpr const char* kErrorHeading = "Ошибка";
inline constexpr const char* kNoContent = "Нет содержимого";
// Works with `kPageOf`: this text, 3, " / " and 10 join to " Страница 3 / 10". The leading space
// keeps the word off whatever stands before it.
inline constexpr const char* kPageWord = " Страница ";
inline constexpr const char* kPageOf = " / ";
inline constexpr const char* kReadFailed = "Ошибка чтения: ";
inline constexpr const char* kEpubFailed = "Ошибка чтения EPUB: ";
inline constexpr const char* kArchiveUnsupported = "Чтение манги из архивов пока не реализовано";
// A PDF has no reading path: said plainly, in the form of the archive message.
inline constexpr const char* kPdfUnsupported = "Чтение PDF пока не реализовано";
// A format that no reading path knows.
inline constexpr const char* kFormatUnsupported = "Формат не поддерживается: ";

}  // namespace app::text
