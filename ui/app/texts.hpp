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
inline constexpr const char* kLoginPending = "Вход...";
inline constexpr const char* kSkipLogin = "Пропустить и просматривать каталог";
inline constexpr const char* kNoAccount = "Нет аккаунта? ";
inline constexpr const char* kRegister = "Зарегистрироваться";
inline constexpr const char* kLoginFailed = "Ошибка входа: ";

// Catalogue view.
inline constexpr const char* kAppTitle = "Mirevel Reader";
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
inline constexpr const char* kOf = " of ";
inline constexpr const char* kNoCover = "Нет обложки";
inline constexpr const char* kChaptersSuffix = " глав";
inline constexpr const char* kPageChangedLog = "Page changed: ";
inline constexpr const char* kParseFailed = "Failed to parse: ";

// Shared by the later views.
inline constexpr const char* kBack = "← Назад";

}  // namespace app::text
