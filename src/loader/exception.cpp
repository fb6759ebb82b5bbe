/*
 * Formats an exception through its virtual ClassName, so derived classes name themselves.
 */
#include "loader/exception.h"

#include "output/text_format.h"

namespace morvia {

std::string DescribeException(const Exception& E) {
  return FormatText("%s: \"%s\"", {E.ClassName(), E.Message()});
}

}  // namespace morvia
