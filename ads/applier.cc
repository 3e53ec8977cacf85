// The ad change applier.
#include "ads/applier.h"

namespace plumaro::ads {

Result<ApplyReport> apply_changes(const collect::RunSetup& setup) {
  return fail("the applier is not built yet for " + setup.account);
}

}  // namespace plumaro::ads
