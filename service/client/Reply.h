#pragma once

#include "service/client/Records.h"

// Qt
#include <QDateTime>
#include <QString>
#include <QStringList>

// System
#include <vector>

// Reading the service's replies: an HTML page whose body holds the answer as
// lines separated by "<br>".

// The body lines, each in its own letter case and untrimmed; false (lines
// untouched) when the page has no body.
bool ParseReplyLines(const QString& reply, QStringList& lines);
// The body lines joined by line feeds, or the whole reply when it has no body.
QString ReplyBodyText(const QString& reply);
// Splits at the first separator, both sides trimmed; false (outputs
// untouched) when there is none.
bool SplitPair(const QString& text, QChar separator, QString& left, QString& right);
bool SplitNameValue(const QString& text, QString& name, QString& value);
// "id,time,flag,name"; runs of commas count as one separator.
bool ParseImageInfoLine(const QString& line, ServerImageInfo& info);

// The order list: a count, then that many positive image ids, one a line.
bool ParseOrderList(const QStringList& lines, std::vector<int>& ids);
// "space,used" in megabytes, both finite, space above 0 and used not below.
bool ParseStorageLine(const QString& line, double& spaceMB, double& usedMB);
// "Date: ..." and "Time: ..." lines, read as one date and time.
bool ParseServerTimeLines(const QStringList& lines, QDateTime& out);
// "t1,t2,t3": the latest of the three times.
bool ParseModificationTimes(const QString& line, QDateTime& out);
