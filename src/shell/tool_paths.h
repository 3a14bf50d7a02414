// Paths between Qt and the tool. The tool's narrow paths are UTF-8 (platform/utf8_path.h);
// Qt's file names are QStrings with '/' separators. On Windows QFile::encodeName would
// give the ANSI code page, and a path chosen in a dialog would be stored with '/', so
// paths cross here: UTF-8 with the system's own separators. On POSIX a name is the
// file's bytes (not necessarily UTF-8), as QFile::encodeName gives them.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <string>

namespace qv {

inline std::string ToolPathBytes(const QString& path) {
#ifdef _WIN32
  return QDir::toNativeSeparators(path).toUtf8().toStdString();
#else
  return QFile::encodeName(path).toStdString();
#endif
}

inline QString ToolPathText(const std::string& path) {
#ifdef _WIN32
  return QString::fromUtf8(path.data(), qsizetype(path.size()));
#else
  return QFile::decodeName(QByteArray::fromStdString(path));
#endif
}

}  // namespace qv
