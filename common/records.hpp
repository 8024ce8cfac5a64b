#pragma once

// The field tables of the records that the back end answers and the UI reads (the user also
// travels back, to be saved). Each table is written once, here, over the record type: the back
// end instantiates it for its answer records and the UI for its copies, so the keys, their
// order and their presence cannot differ between the two. A record type only needs members of
// these names; each side keeps its own type (the back end builds its records from the database
// models, which the UI does not know).

#include <string>
#include <vector>

#include "common/json_read.hpp"

namespace common::records {

inline namespace MIREVEL_EXPECTED_ABI {

template <class R>
using Fields = std::vector<json::Field<R>>;

// A catalogue title; every key is written, absent values as null.
template <class R>
Fields<R> novel_fields() {
  return {
      json::optional("_id", &R::id),
      json::required("title", &R::title),
      json::required("type", &R::type),
      json::defaulted("alt", &R::alt),
      json::defaulted("coverUrl", &R::cover_url),
      json::defaulted("description", &R::description),
      json::defaulted("author", &R::author),
      json::defaulted("artist", &R::artist),
      json::defaulted("status", &R::status),
      json::optional("releaseYear", &R::release_year),
      json::defaulted("genres", &R::genres),
      json::defaulted("tags", &R::tags),
      json::defaulted("views", &R::views),
      json::defaulted("chapters", &R::chapters),
      json::defaulted("rating", &R::rating),
  };
}

// The user as the UI knows it; `password` is written only when not empty.
template <class R>
Fields<R> user_fields() {
  return {
      json::optional("_id", &R::id),
      json::required("username", &R::username),
      json::required("email", &R::email),
      json::required("role", &R::role),
      json::optional("avatarUrl", &R::avatar_url),
      json::required("xp", &R::xp),
      json::required("level", &R::level),
      json::required("coins", &R::coins),
      json::defaulted("password", &R::password).omit_when([](const R& u) {
        return u.password.empty();
      }),
  };
}

// What the login view sends: the name (or e-mail) and the password, as typed.
template <class R>
Fields<R> login_credentials_fields() {
  return {
      json::required("username", &R::username),
      json::required("password", &R::password),
  };
}

// The outcome of a login; `read_user` reads the user inside.
template <class R, class Rd>
Fields<R> login_response_fields(Rd read_user) {
  return {
      json::required("success", &R::success),
      json::optional("user", &R::user, std::move(read_user)),
      json::required("message", &R::message),
  };
}

// One entry of a title's chapter list.
template <class R>
Fields<R> chapter_info_fields() {
  return {
      json::required("id", &R::id),
      json::required("chapter", &R::chapter),
      json::required("volume", &R::volume),
      json::required("title", &R::title),
      json::required("is_paid", &R::is_paid),
      json::required("is_pending", &R::is_pending),
      json::required("views", &R::views),
  };
}

// One chapter's content: the text, or the page images of a manga chapter.
template <class R>
Fields<R> chapter_content_fields() {
  return {
      json::required("title", &R::title),
      json::required("content", &R::content),
      json::required("pages", &R::pages),
      json::required("is_paid", &R::is_paid),
      json::required("price", &R::price),
  };
}

// One notification of a user.
template <class R>
Fields<R> notification_fields() {
  return {
      json::optional("_id", &R::id),
      json::required("userId", &R::user_id),
      json::required("type", &R::type),
      json::required("title", &R::title),
      json::required("message", &R::message),
      json::required("isRead", &R::is_read),
      json::optional("createdAt", &R::created_at),
      json::optional("novel_id", &R::novel_id),
      json::optional("novel_title", &R::novel_title),
      json::optional("chapter_number", &R::chapter_number),
  };
}

// What the back end learns of a local file it opens.
template <class R>
Fields<R> book_metadata_fields() {
  return {
      json::optional("id", &R::id),
      json::required("title", &R::title),
      json::required("author", &R::author),
      json::optional("cover_image", &R::cover_image),
      json::required("page_count", &R::page_count),
      json::required("format", &R::format),
  };
}

}  // namespace MIREVEL_EXPECTED_ABI

}  // namespace common::records
