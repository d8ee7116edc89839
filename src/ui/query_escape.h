#pragma once

class QLineEdit;

// Escape in a search field that holds a query clears the query and does nothing else; once the field
// is empty, Escape goes on to close what holds it (a sheet, a page), as everywhere else. So each Escape
// closes only the innermost thing.
void clearQueryOnEscape(QLineEdit* field);
