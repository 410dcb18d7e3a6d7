/*
 * Makes the log on the first call to Instance and keeps it for the life of the process; Clear
 * empties the four maps and leaves the recording flag alone.
 */
#include "TagChangeLog.h"

TagChangeLog& TagChangeLog::Instance()
{
    static TagChangeLog* log = new TagChangeLog;
    return *log;
}

void TagChangeLog::Clear()
{
    addedTags.clear();
    removedTags.clear();
    addedAssignments.clear();
    removedAssignments.clear();
}
