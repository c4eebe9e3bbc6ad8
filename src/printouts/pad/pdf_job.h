#pragma once
// A finished PDF handed to a CUPS queue as one print job (Linux only: a GDI
// printer takes no PDF). The pad device sends its pages this way, and the
// slip window its page as the web engine writes it, text as text.
#include <string>
#include <utility>
#include <vector>

namespace velmora::pad {

// One job option as CUPS names it ("copies", "media", "sides", ...).
using JobOption = std::pair<std::string, std::string>;

// Sends `pdf` to the queue `printer` ("name" or "name/instance", as
// lpoptions writes it) as the job `title`, with `options` over the queue's
// and the instance's own defaults. Throws Error when the queue cannot be
// opened or does not take the whole job; a job that was started is cancelled
// then.
void print_pdf(const std::string& printer, const std::string& title, const std::string& pdf,
               const std::vector<JobOption>& options = {});

}  // namespace velmora::pad
