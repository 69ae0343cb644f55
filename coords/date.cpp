// Month tables shared by the tokeniser and the date reader; no code.
#include "coords/date.h"

const char months3[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days of a common year before each month.
const int32_t month_offset[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Full month names, matched by the tokeniser only. The table spells
// "Febuary": the word February is not a month, "Febuary" is month 2.
const char *const months[12] = {"January",   "Febuary", "March",    "April",
                                "May",       "June",    "July",     "August",
                                "September", "October", "November", "December"};
