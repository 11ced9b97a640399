// Every table's description, row record and partial-write record.
#pragma once

#include "data/tables/discussion_tables.h"
#include "data/tables/meta_tables.h"
#include "data/tables/planning_tables.h"
#include "data/tables/task_tables.h"
