// The calendar layout of a project's or saved filter's collection: the calendar view inside the
// host the collection keeps while that layout is chosen. The first fill makes the view; every
// later one (each new query result, each Catalog notification) only hands it the collection's
// dated open tasks, so its anchor, its mode and its grid stay.
#pragma once

class QWidget;

namespace kelvarin {

struct TaskCollection;

void fillCollectionCalendar(QWidget* host, const TaskCollection& collection);
// Makes `fillCollectionCalendar` the collections' calendar filler.
void installCollectionCalendar();

} // namespace kelvarin
