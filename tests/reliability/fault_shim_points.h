// The part every shim makes from its list of wrapped calls (QUILLO_CALL_LIST names the list's
// header): one point per call with its name for the fault plan, and each call's real function
// and wrapper declared under the names the linker's --wrap gives them. The shim includes it once,
// after the names of the types its list uses, then defines the wrappers Wrap<name>.
// No include guard: one includer per program.

namespace {

enum Point {
#define QUILLO_WRAPPED_CALL(name, symbol, returnType, parameters) name,
#include QUILLO_CALL_LIST
#undef QUILLO_WRAPPED_CALL
  ShimPoints
};
static_assert(ShimPoints <= quillo::fault_plan::MaxPoints);

using quillo::fault_plan::Consult;
using quillo::fault_plan::Effect;
using quillo::fault_plan::Transfer;

}  // namespace

namespace quillo::fault_plan {

const char* const PointNames[] = {
#define QUILLO_WRAPPED_CALL(name, symbol, returnType, parameters) #name,
#include QUILLO_CALL_LIST
#undef QUILLO_WRAPPED_CALL
};
const int PointCount = ShimPoints;
static_assert(sizeof PointNames / sizeof PointNames[0] == ShimPoints, "one name per point");

}  // namespace quillo::fault_plan

#define QUILLO_WRAPPED_CALL(name, symbol, returnType, parameters) \
  returnType Real##name parameters __asm__("__real_" symbol);     \
  returnType Wrap##name parameters __asm__("__wrap_" symbol);
#include QUILLO_CALL_LIST
#undef QUILLO_WRAPPED_CALL
