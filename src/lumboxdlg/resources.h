#pragma once

#include <QIcon>
#include <QString>

namespace lumbox {

// String id from the string table; empty when there is no such string.
QString LoadResourceString(int id);

// Icon id with all its images; a null icon when there is no such icon.
QIcon LoadResourceIcon(int id);

}  // namespace lumbox
