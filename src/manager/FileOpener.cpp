#include "manager/FileOpener.h"

namespace manager {

FileOpener::~FileOpener() = default;

}  // namespace manager
