// The back end's records as the UI names them: the same types (common/records.hpp), read from a
// command's answer as objects only. Reading rules shared by every record: unknown keys are
// ignored; a key given twice fails with "duplicate field `key`"; a missing required key fails
// with "missing field `key`"; a value of the wrong type fails; an optional key that is missing or
// null is absent; a defaulted key takes its default only when it is missing (null fails).
#pragma once

#include "common/records.hpp"

namespace app {

using Novel = common::records::Novel;
using User = common::records::User;
using ChapterInfo = common::records::ChapterInfo;
using ChapterContent = common::records::ChapterContent;
using LoginCredentials = common::records::LoginCredentials;
using LoginResponse = common::records::LoginResponse;
using ReadingListItem = common::records::ReadingListItem;
using NotificationItem = common::records::Notification;
using OfflineChapter = common::records::OfflineChapter;
using OfflineNovel = common::records::OfflineNovel;
using BookMetadata = common::records::BookMetadata;
using EpubChapter = common::records::EpubChapter;

}  // namespace app
