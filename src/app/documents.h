#pragma once
// Which files of the documents folder the desk may open with the system's
// viewer: the printouts the program writes there, and nothing else.
#include <string>

namespace velmora {

// The full path of `path` when it names an existing file inside
// `documents_dir` (after following links) whose name has the form of a
// daily fee report ("07 Mar 2025_Dr_Rao_fee_details.pdf", at any depth), a fee history workbook ("Fee_History_Dr Rao_20250307_
// 103000.xlsx"), or a day close ("07 Mar 2025_all_day_close.pdf",
// "Day_Close_all_20250307.xlsx", either with a span of hours). Throws Error
// saying why any other path is refused.
std::string document_to_open(const std::string& documents_dir, const std::string& path);

}  // namespace velmora
