/*
 * Renders plug-ins offline and compares a few samples of each result with a table of stored
 * values. A test makes a fresh plug-in for each case, applies its settings, initialises it, and
 * sends either a MIDI chord or the generated programme through renderInBlocks; expectPinned then
 * picks out the spots and looks up the table entry by name. Settings go in before initialisation,
 * except in the moved cases, which change them halfway through the render. The name built by the
 * test is the only link to the table, so a new case or preset needs an entry with exactly that
 * name.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "audio/AudioPluginTestEdit.h"
#include "audio/InternalPluginHelpers.h"
#include "audio/MasteringChainPlugin.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "engine/plugins/ChorusPlugin.h"
#include "engine/plugins/CompressorPlugin.h"
#include "engine/plugins/DelayPlugin.h"
#include "engine/plugins/EqualiserPlugin.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/plugins/PhaserPlugin.h"
#include "engine/plugins/ReverbPlugin.h"

// The built-in instruments, effects and the mastering chain rendered at their default settings,
// at each of their factory presets and with settings moved while playing, pinned sample by sample. The values in the table were
// rendered by the straightforward per-sample implementations the faster block paths replaced, so
// a faster path that changes the sound by more than -80 dB of full scale fails here. The presets
// whose master level was later lowered for their peak level have their values scaled by that gain.
namespace zarpo
{
namespace
{
// 24 blocks of 512, with the middle at 6144, the start of block 12. Keep half of this length a
// multiple of blockSize, because renderInBlocks calls its halfway function only when a block
// starts exactly there.
constexpr int numSamples = 12288;
constexpr int blockSize = 512;
// With the spacing of spotPosition the spots run from sample 300 to sample 11267, inside the 12288
// rendered. Spots 0 to 5 (up to 5285) lie before the middle and spots 6 to 11 (from 6282) after
// it. More spots or a wider spacing must still end below numSamples.
constexpr int numSpots = 12;
// An absolute bound, not a relative one: a spot pinned at 0.0f and a spot pinned at 0.77f both
// accept a difference of 0.0001.
constexpr float tolerance = 1.0e-4f;   // -80 dB of full scale

using Spots = std::array<float, numSpots * 2>;   // left spots, then right spots

// One row of the table: a case name and its 24 stored samples. The values hold only for the same
// input, sample rate, block size and spot positions, so changing any of those means rendering the
// rows again.
struct Reference
{
    // Compared as a whole string with the name the test builds, so renaming a preset separates it
    // from its row.
    const char* name;
    Spots values;
};

// clang-format off
const Reference references[] = {
    { "4osc defaults", { 0.027888112f, -0.16973418f, -0.20141621f, -0.22990265f, -0.25442025f, 0.041879281f, 0.33017135f, -0.027111083f, -0.060693558f, -0.087897673f, 0.16263507f, 0.12247972f,
        0.027888112f, -0.16973418f, -0.20141621f, -0.22990265f, -0.25442025f, 0.041879281f, 0.33017135f, -0.027111083f, -0.060693558f, -0.087897673f, 0.16263507f, 0.12247972f } },
    { "4osc Pluck", { 0.24777563f, -0.18874394f, -0.18631375f, -0.1740218f, -0.026724899f, 0.040724178f, 0.12062337f, 0.035664476f, 0.0f, 0.0f, 0.0f, 0.0f,
        0.24777563f, -0.18874394f, -0.18631375f, -0.1740218f, -0.026724899f, 0.040724178f, 0.12062337f, 0.035664476f, 0.0f, 0.0f, 0.0f, 0.0f } },
    { "4osc Velvet", { -0.0012874625f, 0.013338489f, 0.021949085f, 0.026456469f, 0.035486333f, -0.021824069f, -0.045262854f, -0.0037241047f, 0.1666496f, 0.017861857f, -0.17103632f, -0.018213226f,
        -0.0012874625f, 0.013338489f, 0.021949085f, 0.026456469f, 0.035486333f, -0.021824069f, -0.045262854f, -0.0037241047f, 0.1666496f, 0.017861857f, -0.17103632f, -0.018213226f } },
    { "4osc Blade", { 0.15420922f, -0.1377027f, -0.16024481f, -0.23966077f, 0.13159467f, -0.02112051f, 0.19094752f, 0.11918331f, 0.026060699f, -0.01124643f, 0.03696981f, -0.04803152f,
        0.15420922f, -0.1377027f, -0.16024481f, -0.23966077f, 0.13159467f, -0.02112051f, 0.19094752f, 0.11918331f, 0.026060699f, -0.01124643f, 0.03696981f, -0.04803152f } },
    { "4osc Glass", { -0.15993097f, 0.063811675f, 0.34951031f, 0.40089354f, 0.39091328f, -0.036003869f, -0.42175281f, 0.0666866f, 0.0f, 0.0f, 0.0f, 0.0f,
        -0.15993097f, 0.063811675f, 0.34951031f, 0.40089354f, 0.39091328f, -0.036003869f, -0.42175281f, 0.0666866f, 0.0f, 0.0f, 0.0f, 0.0f } },
    { "4osc Drift", { 0.0005614438f, 0.0026727379f, 0.0070112599f, 0.010267274f, -0.018544516f, -0.02706629f, -0.020756269f, -0.025782384f, 0.055848703f, -0.021950083f, -0.033850934f, 0.0069754631f,
        0.0005614438f, 0.0026727379f, 0.0070112599f, 0.010267274f, -0.018544516f, -0.02706629f, -0.020756269f, -0.025782384f, 0.055848703f, -0.021950083f, -0.033850934f, 0.0069754631f } },
    { "4osc Ember", { -0.33544189f, -0.036923863f, 0.27853817f, 0.075707376f, -0.28825966f, -0.046773046f, 0.20806122f, 0.070998579f, -0.11960514f, -0.065675467f, 0.10075524f, 0.013868411f,
        -0.33544189f, -0.036923863f, 0.27853817f, 0.075707376f, -0.28825966f, -0.046773046f, 0.20806122f, 0.070998579f, -0.11960514f, -0.065675467f, 0.10075524f, 0.013868411f } },
    { "4osc Frost", { 0.0030831985f, 0.0088552946f, -0.0008058496f, 0.026410704f, 0.046985336f, -0.14493545f, -0.0045298293f, -0.041048519f, 0.067443605f, -0.13198628f, 0.059087787f, 0.086607958f,
        0.0030831985f, 0.0088552946f, -0.0008058496f, 0.026410704f, 0.046985336f, -0.14493545f, -0.0045298293f, -0.041048519f, 0.067443605f, -0.13198628f, 0.059087787f, 0.086607958f } },
    { "4osc Volt", { 0.037517518f, -0.025283143f, 0.007297826f, -0.067680024f, 0.024847813f, 0.011549883f, -0.039190806f, -0.039896369f, 0.15843928f, 0.0054005249f, 0.0040842323f, -0.038098302f,
        0.037517518f, -0.025283143f, 0.007297826f, -0.067680024f, 0.024847813f, 0.011549883f, -0.039190806f, -0.039896369f, 0.15843928f, 0.0054005249f, 0.0040842323f, -0.038098302f } },
    { "4osc Haze", { -0.001742069f, 0.010730628f, 0.017521286f, 0.020441644f, 0.015804028f, 0.024035379f, -0.053476319f, -0.0047339653f, 0.10239582f, 0.034671415f, -0.09884572f, -0.047859367f,
        -0.001742069f, 0.010730628f, 0.017521286f, 0.020441644f, 0.015804028f, 0.024035379f, -0.053476319f, -0.0047339653f, 0.10239582f, 0.034671415f, -0.09884572f, -0.047859367f } },
    { "4osc Spark", { 0.23639885f, -0.14054283f, -0.34279457f, -0.21156301f, -0.052584045f, 0.053309247f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
        0.23639885f, -0.14054283f, -0.34279457f, -0.21156301f, -0.052584045f, 0.053309247f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f } },
    { "reverb defaults", { 0.24733832f, -0.14294651f, 0.035091203f, 0.22377791f, -0.25191212f, 0.32739604f, 0.035366189f, 0.052170537f, -0.13042548f, -0.073260568f, 0.026116351f, 0.1223442f,
        0.3347601f, 0.11723766f, -0.076395825f, -0.28542429f, -0.2122397f, -0.049835742f, 0.012023333f, 0.026192008f, 0.014239545f, -0.02310683f, 0.052252851f, 0.070529401f } },
    { "reverb configured", { 0.24733832f, -0.14294651f, 0.035091203f, 0.22377791f, -0.25191212f, 0.32739604f, 0.035366189f, 0.052170537f, -0.13042548f, -0.073260568f, 0.026116351f, 0.1223442f,
        0.3347601f, 0.11723766f, -0.076395825f, -0.28542429f, -0.2122397f, -0.049835742f, 0.012023333f, 0.026192008f, 0.014239545f, -0.02310683f, 0.052252851f, 0.070529401f } },
    { "delay defaults", { 0.43284205f, -0.24916339f, 0.051727369f, 0.36378267f, -0.4333936f, 0.54110217f, -0.06192233f, 0.19524139f, -0.1242859f, 0.05554479f, 0.15545639f, -0.25653747f,
        0.58583015f, 0.20116428f, -0.14038011f, -0.50376463f, -0.36333895f, 0.069200464f, 0.03956582f, -0.16026293f, -0.011352936f, 0.097371563f, 0.17180359f, 0.10229786f } },
    { "delay configured", { 0.43284205f, -0.24916339f, 0.051727369f, 0.36378267f, -0.4333936f, 0.54110217f, -0.06192233f, 0.035655059f, -0.010797593f, 0.0076895403f, 0.038005434f, -0.047136519f,
        0.58583015f, 0.20116428f, -0.14038011f, -0.50376463f, -0.36333895f, 0.069200464f, 0.03956582f, 0.05455336f, 0.01275464f, -0.043539744f, -0.048815098f, -0.041688059f } },
    { "eq defaults", { 0.6183458f, -0.3559477f, 0.073896244f, 0.51968956f, -0.61913371f, 0.7730031f, -0.088460475f, 0.050935797f, -0.015425133f, 0.010985058f, 0.054293476f, -0.067337885f,
        0.83690023f, 0.28737754f, -0.20054303f, -0.71966374f, -0.51905566f, 0.098857805f, 0.0565226f, 0.077933371f, 0.018220915f, -0.062199637f, -0.069735855f, -0.059554368f } },
    { "eq configured", { 0.6183458f, -0.3559477f, 0.073896244f, 0.51968956f, -0.61913371f, 0.7730031f, -0.088460475f, 0.050935797f, -0.015425133f, 0.010985058f, 0.054293476f, -0.067337885f,
        0.83690023f, 0.28737754f, -0.20054303f, -0.71966374f, -0.51905566f, 0.098857805f, 0.0565226f, 0.077933371f, 0.018220915f, -0.062199637f, -0.069735855f, -0.059554368f } },
    { "compressor defaults", { 0.6183458f, -0.3559477f, 0.073896244f, 0.51968956f, -0.61913371f, 0.7730031f, -0.088460475f, 0.050935797f, -0.015425133f, 0.010985058f, 0.054293476f, -0.067337885f,
        0.83690023f, 0.28737754f, -0.20054303f, -0.71966374f, -0.51905566f, 0.098857805f, 0.0565226f, 0.077933371f, 0.018220915f, -0.062199637f, -0.069735855f, -0.059554368f } },
    { "compressor configured", { 0.33263466f, -0.17089009f, 0.035721816f, 0.25317061f, -0.30369273f, 0.37473074f, -0.049039673f, 0.050935797f, -0.015425133f, 0.010985058f, 0.054293476f, -0.067337885f,
        0.4509432f, 0.13889667f, -0.096142851f, -0.34539795f, -0.25185749f, 0.047600847f, 0.030474443f, 0.077933371f, 0.018220915f, -0.062199637f, -0.069735855f, -0.059554368f } },
    { "chorus defaults", { 0.3091729f, 0.16471939f, -0.18850386f, 0.38207328f, -0.45697302f, 0.42208043f, 0.0070386454f, 0.0087850187f, 0.013474678f, -0.030987969f, 0.071848035f, -0.067465104f,
        0.41845012f, -0.21604326f, -0.40291035f, -0.4667033f, -0.17108719f, 0.368083f, 0.33678794f, 0.066614531f, 0.021819107f, -0.049510472f, -0.068634838f, -0.073454469f } },
    { "chorus configured", { 0.3091729f, 0.16471939f, -0.18850386f, 0.38207328f, -0.45697302f, 0.42208043f, 0.0070386454f, 0.0087850187f, 0.013474678f, -0.030987969f, 0.071848035f, -0.067465104f,
        0.41845012f, -0.21604326f, -0.40291035f, -0.4667033f, -0.17108719f, 0.368083f, 0.33678794f, 0.066614531f, 0.021819107f, -0.049510472f, -0.068634838f, -0.073454469f } },
    { "phaser defaults", { 0.77226114f, -0.70010364f, 0.1609945f, 0.84708017f, -0.61884183f, 0.53162301f, -0.14348051f, 0.051369999f, -0.033059042f, 0.05620417f, -0.029949956f, 0.040911734f,
        -0.34070373f, 0.58902907f, 0.066081174f, -0.49981225f, -0.38588059f, 0.31044981f, 0.28697455f, -0.047141276f, 0.063787624f, -0.029868897f, -0.053177144f, -0.058914378f } },
    { "phaser configured", { 0.77226114f, -0.70010364f, 0.1609945f, 0.84708017f, -0.61884183f, 0.53162301f, -0.14348051f, 0.051369999f, -0.033059042f, 0.05620417f, -0.029949956f, 0.040911734f,
        -0.34070373f, 0.58902907f, 0.066081174f, -0.49981225f, -0.38588059f, 0.31044981f, 0.28697455f, -0.047141276f, 0.063787624f, -0.029868897f, -0.053177144f, -0.058914378f } },
    { "filter defaults", { 0.54632419f, -0.25492656f, -0.0025595967f, 0.37227651f, -0.59518784f, 0.76108152f, -0.079888336f, 0.057225998f, -0.0270066f, 0.002469888f, 0.034491576f, -0.06583035f,
        0.72069633f, 0.31951466f, -0.31310588f, -0.78707153f, -0.4911325f, 0.075828366f, 0.073383577f, 0.078169473f, 0.028748555f, -0.044534978f, -0.069065623f, -0.055180881f } },
    { "filter configured", { 0.54632419f, -0.25492656f, -0.0025595967f, 0.37227651f, -0.59518784f, 0.76108152f, -0.079888336f, 0.057225998f, -0.0270066f, 0.002469888f, 0.034491576f, -0.06583035f,
        0.72069633f, 0.31951466f, -0.31310588f, -0.78707153f, -0.4911325f, 0.075828366f, 0.073383577f, 0.078169473f, 0.028748555f, -0.044534978f, -0.069065623f, -0.055180881f } },
    { "phaser fast deep sweep", { -0.098510236f, -0.20278804f, 0.15175074f, 0.30959743f, -0.46985731f, 0.78923559f, -0.064629152f, 0.027085811f, 0.057656825f, 0.042354636f, -0.016582586f, -0.062904134f,
        0.90244508f, 0.61985344f, 0.3393212f, -0.36603421f, -0.50149155f, 0.083867922f, 0.065551341f, 0.029098799f, 0.042530555f, -0.001680173f, -0.0010430515f, -0.061872739f } },
    { "mastering defaults", { 0.12038317f, 0.19635032f, 0.094672993f, 0.12659433f, 0.17904767f, 0.32593435f, 0.12737563f, 0.027283181f, 0.049421728f, 0.035115317f, 0.032922845f, 0.014496833f,
        -0.47067019f, 0.32242027f, -0.23432347f, -0.051229209f, 0.047504846f, -0.1200747f, 0.33417088f, -0.038097322f, 0.044257406f, -0.044816121f, 0.0492144f, -0.014677037f } },
    { "mastering presets 0", { 0.11248341f, 0.27479035f, 0.19709571f, 0.25248808f, 0.30093163f, 0.45701292f, 0.25425118f, 0.040408224f, 0.060929812f, 0.043987699f, 0.03952327f, 0.018968245f,
        -0.43956655f, 0.36803678f, -0.26425609f, -0.035270795f, 0.06869743f, -0.17608738f, 0.42178425f, -0.048299223f, 0.055738769f, -0.055421766f, 0.058763038f, -0.021640573f } },
    { "mastering presets 1", { 0.088641547f, 0.16207166f, 0.13016555f, 0.17988163f, 0.19768772f, 0.38152155f, 0.14833735f, 0.033775315f, 0.058713656f, 0.044840951f, 0.043779992f, 0.013781125f,
        -0.37111014f, 0.31298289f, -0.19110531f, -0.024551239f, 0.10120966f, -0.13180976f, 0.4422822f, -0.042184137f, 0.057303764f, -0.060516063f, 0.074154302f, -0.02464423f } },
    { "mastering presets 2", { 0.06079131f, 0.19163606f, 0.059040897f, 0.10592599f, 0.15447465f, 0.27685645f, 0.084148198f, 0.014693321f, 0.050836567f, 0.029273137f, 0.028513219f, 9.5397234e-05f,
        -0.28358155f, 0.29262376f, -0.15548888f, 0.022247905f, 0.12549841f, -0.083421141f, 0.42207155f, -0.029966066f, 0.056684662f, -0.038875788f, 0.058550928f, 0.0011505689f } },
    { "mastering presets 3", { -0.029155858f, 0.10560928f, -0.034866881f, 0.063153498f, 0.085122123f, 0.25714684f, 0.076113023f, 0.014343607f, 0.050034866f, 0.027687259f, 0.035955913f, -0.00058612227f,
        -0.48044866f, 0.42654756f, -0.24679412f, 0.085695624f, 0.055410333f, 0.013830632f, 0.37500536f, -0.012426238f, 0.046721563f, -0.028545078f, 0.058166899f, 0.0087344889f } },
    { "mastering presets 4", { 0.036057174f, 0.32683104f, 0.16072872f, 0.21091083f, 0.27266556f, 0.36813033f, 0.28015798f, 0.025504671f, 0.05656356f, 0.025050674f, 0.035284571f, 0.0083330777f,
        -0.31862515f, 0.32923031f, -0.1450302f, -0.041078724f, 0.12782539f, -0.08981365f, 0.39678973f, -0.033467222f, 0.051030342f, -0.03337869f, 0.044640824f, -0.0046604965f } },
    { "mastering presets 5", { 0.13351694f, 0.14987971f, 0.11310289f, 0.11748398f, 0.15099439f, 0.37539047f, 0.022390537f, 0.0267839f, 0.051385678f, 0.04222687f, 0.025861137f, -0.0028501861f,
        -0.43896592f, 0.36363989f, -0.25490621f, -0.028628867f, 0.040330824f, -0.14403284f, 0.42053667f, -0.036702394f, 0.040986661f, -0.052181795f, 0.05566965f, -0.0003699474f } },
    { "mastering presets 6", { 0.057709243f, 0.16315538f, 0.12685236f, 0.14409f, 0.18742859f, 0.2813569f, 0.13122004f, 0.034519978f, 0.04686597f, 0.030639548f, 0.026706796f, 0.0033546183f,
        -0.21940717f, 0.23121142f, -0.16478856f, -0.013242332f, 0.05761338f, -0.10782529f, 0.2916041f, -0.044545516f, 0.046706289f, -0.04384242f, 0.046914902f, -0.0068794265f } },
    { "mastering presets 7", { 0.071027987f, 0.21527088f, 0.012827978f, 0.080100589f, 0.15745154f, 0.27586114f, 0.041243136f, 0.010282218f, 0.058559604f, 0.030640142f, 0.039162889f, 0.0081994627f,
        -0.40131536f, 0.36516994f, -0.20526086f, -0.023891149f, 0.14215496f, -0.088231161f, 0.45280635f, -0.027148247f, 0.064854413f, -0.041256011f, 0.076781079f, -0.013723485f } },
    { "mastering presets 8", { 0.19143406f, 0.097379781f, 0.13037024f, 0.14584349f, 0.12911184f, 0.39791465f, 0.093845919f, 0.035018343f, 0.052844916f, 0.050393973f, 0.038376048f, 0.009183323f,
        -0.61605757f, 0.39856973f, -0.21783085f, -0.010030512f, 0.10212217f, -0.11288371f, 0.47975892f, -0.04230956f, 0.054852929f, -0.064065471f, 0.075632267f, -0.014169507f } },
    { "mastering presets 9", { 0.0094897337f, 0.17409304f, 0.044737738f, 0.091447957f, 0.15374911f, 0.16620021f, 0.13482948f, 0.019905686f, 0.082485162f, 0.028149962f, 0.054943688f, 0.0065806508f,
        -0.16987747f, 0.17992483f, -0.090098947f, -0.0090541141f, 0.098756492f, -0.054992571f, 0.23674943f, -0.039628223f, 0.079147711f, -0.04691188f, 0.070136249f, -0.018423118f } },
    { "reverb moved", { 0.24733832f, -0.14294651f, 0.035091203f, 0.22377791f, -0.25191212f, 0.32739604f, 0.037140291f, 0.054781727f, -0.1520078f, -0.094255157f, 0.090218589f, 0.28418747f,
        0.3347601f, 0.11723766f, -0.076395825f, -0.28542429f, -0.2122397f, -0.049835742f, 0.024503946f, 0.045520265f, -0.067519248f, -0.075133316f, 0.081163526f, 0.25122258f } },
    { "reverb mono", { 0.24733832f, -0.14110911f, 0.034794439f, 0.22019956f, -0.26507649f, 0.31029755f, -0.038646065f, 0.055976227f, -0.029445361f, 0.01473725f, 0.00041906349f, 0.012972659f,
        0.24733832f, -0.14110911f, 0.034794439f, 0.22019956f, -0.26507649f, 0.31029755f, -0.038646065f, 0.055976227f, -0.029445361f, 0.01473725f, 0.00041906349f, 0.012972659f } },
    { "compressor moved", { 0.6183458f, -0.3559477f, 0.073896244f, 0.51968956f, -0.61913371f, 0.7730031f, -0.025712671f, 0.071948729f, -0.021788578f, 0.015516807f, 0.076691575f, -0.095117293f,
        0.83690023f, 0.28737754f, -0.20054303f, -0.71966374f, -0.51905566f, 0.098857805f, 0.015928023f, 0.11008382f, 0.025737727f, -0.087859325f, -0.098504514f, -0.084122784f } },
    { "compressor mono", { 0.6183458f, -0.3559477f, 0.073896244f, 0.51968956f, -0.61913371f, 0.7730031f, -0.026697043f, 0.026341535f, -0.011576234f, 0.0090323314f, 0.045427904f, -0.056335185f,
        0.6183458f, -0.3559477f, 0.073896244f, 0.51968956f, -0.61913371f, 0.7730031f, -0.026697043f, 0.026341535f, -0.011576234f, 0.0090323314f, 0.045427904f, -0.056335185f } },
    { "phaser moved", { 0.77226114f, -0.70010364f, 0.1609945f, 0.84708017f, -0.61884183f, 0.53162301f, -0.16887969f, -0.035444904f, -0.030642133f, 0.04322388f, 0.05843205f, -0.0081508495f,
        -0.34070373f, 0.58902907f, 0.066081174f, -0.49981225f, -0.38588059f, 0.31044981f, 0.22003928f, 0.1021373f, 0.029734068f, 0.003005337f, -0.066495761f, -0.053972032f } },
    { "phaser mono", { 0.77226114f, -0.70010364f, 0.1609945f, 0.84708017f, -0.61884183f, 0.53162301f, -0.14348051f, 0.051369999f, -0.033059042f, 0.05620417f, -0.029949956f, 0.040911734f,
        0.77226114f, -0.70010364f, 0.1609945f, 0.84708017f, -0.61884183f, 0.53162301f, -0.14348051f, 0.051369999f, -0.033059042f, 0.05620417f, -0.029949956f, 0.040911734f } },
    { "chorus moved", { 0.3091729f, 0.16471939f, -0.18850386f, 0.38207328f, -0.45697302f, 0.42208043f, 0.10935809f, 0.033574637f, -0.014186444f, -0.016773559f, 0.047429126f, 0.0054187365f,
        0.41845012f, -0.21604326f, -0.40291035f, -0.4667033f, -0.17108719f, 0.368083f, -0.26590389f, 0.0091914721f, -0.028607029f, -0.019223839f, -0.034877688f, -0.011264745f } },
    { "delay moved", { 0.43284205f, -0.24916339f, 0.051727369f, 0.36378267f, -0.4333936f, 0.54110217f, -0.054237153f, 0.33954698f, -0.23314667f, 0.10010453f, 0.25661933f, -0.44573703f,
        0.58583015f, 0.20116428f, -0.14038011f, -0.50376463f, -0.36333895f, 0.069200464f, 0.034655306f, -0.39845923f, -0.040926784f, 0.25694278f, 0.41334304f, 0.26415008f } },
    { "eq moved", { 0.6183458f, -0.3559477f, 0.073896244f, 0.51968956f, -0.61913371f, 0.7730031f, -0.097187623f, 0.054122936f, -0.0043768259f, -0.0093212537f, 0.080038682f, -0.098414093f,
        0.83690023f, 0.28737754f, -0.20054303f, -0.71966374f, -0.51905566f, 0.098857805f, 0.083030939f, 0.12897056f, 0.048863888f, -0.069909349f, -0.11098269f, -0.10292784f } },
};
// clang-format on

int spotPosition (int k) { return 300 + k * 997; }

// Reduces a render to the samples that the table stores. Spot k of the left channel goes to index
// k and the same position on the right channel to index 12 + k: sample 2294 (k = 2) fills indices
// 2 and 14. The buffer needs at least one channel and 11268 samples.
Spots spotsOf (const juce::AudioBuffer<float>& b)
{
    Spots s {};
    for (int k = 0; k < numSpots; ++k)
    {
        s[(size_t) k] = b.getSample (0, spotPosition (k));
        // For a mono buffer the channel index becomes min (1, 0) = 0, so the left samples are
        // stored twice. That is why the mono rows of the table repeat their first half, and why
        // one array size serves both layouts.
        s[(size_t) (numSpots + k)] = b.getSample (std::min (1, b.getNumChannels() - 1), spotPosition (k));
    }
    return s;
}

/** A loud stereo passage, then a quiet one: two tones and a little noise, so the filters, the
    dynamics' attack and release and the delay lines all have something to do. */
juce::AudioBuffer<float> programme (double rate)
{
    // The buffer is not cleared here because the loop sets every sample of both channels.
    juce::AudioBuffer<float> b (2, numSamples);
    // The fixed seed makes the noise the same on each run, which the stored values depend on. Each
    // step draws once for the left channel and then once for the right; adding, removing or
    // reordering a draw changes the noise from there on and with it the pinned results.
    juce::Random r (23);
    for (int i = 0; i < numSamples; ++i)
    {
        // The level drops from 0.9 to 0.1 at sample 6144, the same point at which the moved cases
        // change their settings. Spots 6 to 11 therefore show the quiet passage together with
        // whatever the effect still carries over from the loud one.
        const float level = i < numSamples / 2 ? 0.9f : 0.1f;
        const double t = i / rate;
        // The tone takes up to 0.8 of the level and the noise up to 0.2, so a sample stays within
        // the level itself. At spot 0 and 48000 Hz, t is 0.00625 and the 220 Hz tone has made
        // 1.375 turns: 0.9 * 0.8 * 0.7071 is about 0.509, and the noise adds at most 0.18 either
        // way.
        b.setSample (0, i, level * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * t) * 0.8f
                               + level * 0.2f * (r.nextFloat() * 2.0f - 1.0f));
        // A different frequency and a phase offset of one radian keep the two channels unlike each
        // other, so swapped or merged channels show up in the spots.
        b.setSample (1, i, level * (float) std::sin (juce::MathConstants<double>::twoPi * 330.0 * t + 1.0) * 0.8f
                               + level * 0.2f * (r.nextFloat() * 2.0f - 1.0f));
    }
    return b;
}

// Runs the plug-in over io in place, block after block, as a playing host would. The plug-in must
// already be initialised for at least blockSize samples. MIDI positions count from the start of
// the whole render, and halfway, when given, is called once between two blocks.
void renderInBlocks (engine::Plugin& plugin, juce::AudioBuffer<float>& io, const juce::MidiBuffer& midi,
                     const std::function<void()>& halfway = {})
{
    // Kept outside the loop and cleared for each block, so that the events of one block are not
    // sent again with the next.
    juce::MidiBuffer blockMidi;
    for (int start = 0; start < io.getNumSamples(); start += blockSize)
    {
        // Runs before the block at 6144 is rendered, so the first 12 blocks use the old settings
        // and block 12 is the first to see the new ones. The test on halfway is needed because
        // calling an empty std::function throws.
        if (start == io.getNumSamples() / 2 && halfway)
            halfway();
        // Shortens the last block when the length is not a multiple of blockSize; with 12288
        // samples each block is full.
        const int n = std::min (blockSize, io.getNumSamples() - start);
        blockMidi.clear();
        // Takes the events from start up to but not including start + n and moves them to block
        // time. The note-off at 8048 falls in the block that starts at 7680 and arrives at
        // position 368.
        blockMidi.addEvents (midi, start, n, -start);
        engine::PluginRenderContext rc;
        // The context points at the whole buffer and names the block by its start and length, so
        // audio is addressed from the start of the render while the MIDI above is addressed from
        // the start of the block.
        rc.destBuffer = &io;
        rc.bufferStartSample = start;
        rc.bufferNumSamples = n;
        rc.bufferForMidiMessages = &blockMidi;
        rc.isPlaying = true;
        plugin.applyToBuffer (rc);
    }
}

// Copies a preset into a synth field by field, with the numbers passed on unconverted. Called on a
// new plug-in before it is initialised, so the first block already plays with the preset. A field
// added to the preset has to be copied here too, or the pinned render will not reflect it.
void applyPreset (engine::FourOscPlugin& synth, const PravinoPreset& preset)
{
    // Automatable parameters are set through this helper; wave shape, filter type, voice mode and
    // voice count are plain stored values and use setValue instead.
    auto set = [] (engine::AutomatableParameter* p, float v) { p->setParameter (v, juce::dontSendNotification); };
    for (int i = 0; i < 4; ++i)
    {
        // A reference, so the calls below change the synth's own oscillator and not a copy.
        auto& osc = *synth.oscParams[i];
        const auto& values = preset.oscillators[(size_t) i];
        osc.waveShape.setValue (values.waveShape);
        set (osc.level, values.levelDb);
        set (osc.tune, values.tuneSemitones);
        set (osc.fineTune, values.fineTuneCents);
        set (osc.pulseWidth, values.pulseWidth);
    }
    synth.filterType.setValue (preset.filterType);
    set (synth.filterFreq, preset.filterFreq);
    set (synth.filterResonance, preset.filterResonance);
    set (synth.filterAmount, preset.filterAmount);
    set (synth.ampAttack, preset.ampAttack);
    set (synth.ampDecay, preset.ampDecay);
    set (synth.ampSustain, preset.ampSustain);
    set (synth.ampRelease, preset.ampRelease);
    set (synth.filterAttack, preset.filterAttack);
    set (synth.filterDecay, preset.filterDecay);
    set (synth.filterSustain, preset.filterSustain);
    set (synth.filterRelease, preset.filterRelease);
    synth.voiceMode.setValue (preset.voiceMode);
    synth.voices.setValue (preset.voices);
    set (synth.masterLevel, preset.masterLevelDb);
}

// Gives each test its own engine and empty edit with both groups of plug-in types registered.
// Google Test builds a new fixture for each test, so nothing set on a plug-in carries over into
// another test.
class BuiltInSoundTest : public ::testing::Test
{
protected:
    // The member env is constructed before this body runs, so the engine exists and the program's
    // own types are already registered; this adds the engine's instruments and effects.
    BuiltInSoundTest() { engine::registerBuiltInInstrumentsAndEffects (env.engine->getPluginManager()); }

    // Makes a plug-in from its type word. The caller keeps the returned pointer for the whole
    // render, since raw pointers and references cast from it do not hold the object alive.
    engine::Plugin::Ptr make (const char* type)
    {
        return env.edit->getPluginCache().createNewPlugin (type, {});
    }

    /** Compares a render with its pinned values; a case without a table entry fails. */
    static void expectPinned (const juce::String& name, const juce::AudioBuffer<float>& render)
    {
        // Adds the case name to each failure below; without it a failure inside a loop over
        // presets would not tell which one it was.
        SCOPED_TRACE (name);
        const auto actual = spotsOf (render);
        // Stays null when no row matches. The search does not stop at a match, so if two rows had
        // the same name the later one would count; keep the names unique.
        const Reference* found = nullptr;
        for (const auto& r : references)
            if (name == r.name)
                found = &r;
        // Needed before the values are read through the pointer. A failed ASSERT leaves only this
        // helper, so the calling test goes on with its next case.
        ASSERT_NE (found, nullptr) << "no pinned render";
        // Goes on after a mismatch, so one run reports every spot that moved. Index 17 is reported
        // as right spot 5, which is sample 300 + 5 * 997 = 5285.
        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_NEAR (actual[i], found->values[i], tolerance) << (i < (size_t) numSpots ? "left" : "right") << " spot " << i % numSpots;
    }

    testing::AudioPluginTestEdit env;
};

TEST_F (BuiltInSoundTest, FourOscillatorDefaultsAndPresetsSoundAsPinned)
{
    // One chord serves the defaults and each preset, so the rows differ by the synth's settings
    // and not by what is played.
    juce::MidiBuffer chord;
    for (int note : { 48, 55, 64, 71 })
    {
        // The note number doubles as the sample position, which spreads the starts over samples 48
        // to 71 and the ends over 8048 to 8071. Spots 0 to 7 (up to 7279) fall while the notes are
        // held and spots 8 to 11 (from 8276) after their release, so the release stage is pinned
        // as well.
        chord.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), note);
        chord.addEvent (juce::MidiMessage::noteOff (1, note), 8000 + note);
    }

    // The value -1 stands for the untouched defaults. The cast to int matters: compared with the
    // unsigned size, -1 would become a huge number and the loop would not run at all.
    for (int c = -1; c < (int) pravinoPresets.size(); ++c)
    {
        // A new plug-in per round, so that no setting or sounding voice of one preset reaches the
        // next.
        auto plugin = make (engine::FourOscPlugin::xmlTypeName);
        // The cast gives null both for a failed creation and for another type, so the one check
        // below covers both.
        auto* synth = dynamic_cast<engine::FourOscPlugin*> (plugin.get());
        ASSERT_NE (synth, nullptr);
        if (c >= 0)
            applyPreset (*synth, pravinoPresets[(size_t) c]);
        synth->initialiseIfNeeded ({ 48000.0, blockSize, false });
        juce::AudioBuffer<float> out (2, numSamples);
        // A new AudioBuffer has undefined contents, so it is cleared before the synth renders into
        // it.
        out.clear();
        renderInBlocks (*synth, out, chord);
        expectPinned (c < 0 ? juce::String ("4osc defaults") : juce::String ("4osc ") + pravinoPresets[(size_t) c].name, out);
    }
}

TEST_F (BuiltInSoundTest, EffectDefaultsAndConfiguredSettingsSoundAsPinned)
{
    // Two names for one effect: word is used by configureInternalEffectDefaults and in the table
    // names, type creates the plug-in. They differ for the equaliser (eq, 4bandEq) and the filter
    // (filter, lowpass).
    struct Effect
    {
        const char* word;
        const char* type;
    };
    const Effect effects[] = { { "reverb", "reverb" }, { "delay", "delay" }, { "eq", "4bandEq" },
                               { "compressor", "compressor" }, { "chorus", "chorus" },
                               { "phaser", "phaser" }, { "filter", "lowpass" } };

    for (const auto& effect : effects)
        for (bool configured : { false, true })
        {
            // Made inside the inner loop, so the configured render does not start with the delay
            // lines or envelopes left by the default one.
            auto plugin = make (effect.type);
            ASSERT_NE (plugin, nullptr);
            // In the table, configuring changes the sound of the delay and the compressor only;
            // the other five effects have the same numbers in both rows. The delay rows agree up
            // to spot 6 and part from spot 7 on.
            if (configured)
                configureInternalEffectDefaults (plugin, effect.word);
            plugin->initialiseIfNeeded ({ 48000.0, blockSize, false });
            // Built again for each render because rendering overwrites its input.
            auto io = programme (48000.0);
            renderInBlocks (*plugin, io, {});
            expectPinned (juce::String (effect.word) + (configured ? " configured" : " defaults"), io);
        }

    // The phaser swept fast and deep, with little feedback: its coefficients move the most.
    auto plugin = make (engine::PhaserPlugin::xmlTypeName);
    // The depth, rate and feedback below belong to PhaserPlugin, so the general plug-in pointer
    // has to be cast before they can be set.
    auto* phaser = dynamic_cast<engine::PhaserPlugin*> (plugin.get());
    ASSERT_NE (phaser, nullptr);
    // Set before initialisation, so the sweep is fast and deep from the first block, unlike the
    // phaser case that changes its settings while playing.
    phaser->depth.setValue (1.0f);
    phaser->rate.setValue (7.0f);
    phaser->feedback.setValue (0.3f);
    phaser->initialiseIfNeeded ({ 48000.0, blockSize, false });
    auto io = programme (48000.0);
    renderInBlocks (*phaser, io, {});
    expectPinned ("phaser fast deep sweep", io);
}

TEST_F (BuiltInSoundTest, EffectsFollowSettingsMovedWhilePlayingAndMonoInputAsPinned)
{
    // The case functions below capture this helper by reference, so it has to outlive their use;
    // both live until the end of the test.
    auto set = [] (engine::AutomatableParameter* p, float v) { p->setParameter (v, juce::dontSendNotification); };
    // One render with its input layout and an optional change. A mono case may have a change as
    // well: the compressor's mono case lowers its threshold halfway.
    struct Case
    {
        const char* name;
        const char* type;
        int channels;
        // May be empty, which means the settings stay as they are for the whole render.
        std::function<void (engine::Plugin&)> move;   // halfway through the render
    };
    // For the stereo cases the first six spots of each channel equal those of the matching
    // defaults row, because the change comes only at sample 6144. A difference there points to the
    // ordinary path; a difference only in the later spots points to how the change is taken up.
    const Case cases[] = {
        { "reverb moved", "reverb", 2, [&] (engine::Plugin& p) {
              // A cast to a reference throws std::bad_cast on a wrong type, so a type word that
              // does not fit its function fails the test at once.
              auto& r = dynamic_cast<engine::ReverbPlugin&> (p);
              // Spot 6 lies only 138 samples after the change, so it catches the transition: the
              // left channel is pinned at 0.0371 here against 0.0354 with the defaults.
              set (r.roomSizeParam, 0.9f);
              set (r.dampParam, 0.2f);
              set (r.wetParam, 0.6f);
              set (r.widthParam, 0.3f);
          } },
        { "reverb mono", "reverb", 1, {} },
        { "compressor moved", "compressor", 2, [&] (engine::Plugin& p) {
              auto& c = dynamic_cast<engine::CompressorPlugin&> (p);
              set (c.thresholdParam, 0.1f);
              set (c.ratioParam, 8.0f);
              set (c.attackParam, 2.0f);
              set (c.releaseParam, 50.0f);
              // This gain is easy to read in the table. At left spot 7 the quiet signal is 0.0509
              // with the defaults and 0.0719 here, a factor of 1.4125, which is 3 dB. At spot 6
              // the level is still pulled down, since the release from the loud passage is not
              // over.
              set (c.outputDbParam, 3.0f);
          } },
        { "compressor mono", "compressor", 1, [&] (engine::Plugin& p) { set (dynamic_cast<engine::CompressorPlugin&> (p).thresholdParam, 0.05f); } },
        { "phaser moved", "phaser", 2, [] (engine::Plugin& p) {
              auto& ph = dynamic_cast<engine::PhaserPlugin&> (p);
              // The phaser and the chorus keep these settings as stored values, so they are moved
              // with setValue and their functions need no captured helper.
              ph.depth.setValue (0.9f);
              ph.rate.setValue (4.0f);
              ph.feedback.setValue (0.2f);
          } },
        { "phaser mono", "phaser", 1, {} },
        { "chorus moved", "chorus", 2, [] (engine::Plugin& p) {
              auto& c = dynamic_cast<engine::ChorusPlugin&> (p);
              c.depthMs.setValue (8.0f);
              c.speedHz.setValue (3.0f);
              c.width.setValue (1.0f);
          } },
        { "delay moved", "delay", 2, [&] (engine::Plugin& p) {
              auto& d = dynamic_cast<engine::DelayPlugin&> (p);
              set (d.feedbackParam, -3.0f);
              set (d.mixParam, 0.6f);
          } },
        { "eq moved", "4bandEq", 2, [&] (engine::Plugin& p) {
              auto& e = dynamic_cast<engine::EqualiserPlugin&> (p);
              // The three changes go to different bands, so a band that missed its update would
              // alter the later spots.
              set (e.bands[1].gain, 6.0f);
              set (e.bands[2].gain, -6.0f);
              set (e.bands[3].q, 2.0f);
          } },
    };

    for (const auto& c : cases)
    {
        // Left at its defaults here, so the part before the middle can be compared with the
        // defaults row of the same effect.
        auto plugin = make (c.type);
        ASSERT_NE (plugin, nullptr);
        plugin->initialiseIfNeeded ({ 48000.0, blockSize, false });
        // Always made with two channels, so the noise draws are the same for the mono cases too.
        const auto stereo = programme (48000.0);
        juce::AudioBuffer<float> io (c.channels, numSamples);
        // A mono case gets the left channel alone, not a mix of both. The phaser's mono row
        // therefore holds the same twelve numbers as the left half of its defaults row. The
        // programme has two channels, so channels must be 1 or 2.
        for (int ch = 0; ch < c.channels; ++ch)
            io.copyFrom (ch, 0, stereo, ch, 0, numSamples);
        // An empty move must be passed on as an empty function: wrapped in the lambda it would
        // look callable to renderInBlocks and throw when called. The lambda holds references to
        // the case and the plug-in, which is enough because it runs only during this call.
        renderInBlocks (*plugin, io, {}, c.move ? std::function<void()> ([&] { c.move (*plugin); }) : std::function<void()>());
        expectPinned (c.name, io);
    }
}

TEST_F (BuiltInSoundTest, MasteringChainDefaultsAndPresetsSoundAsPinned)
{
    // Filled in by getEQPresets; only the number is used, the returned presets are not. The table
    // has rows for the defaults and presets 0 to 9, so an eleventh preset would fail for want of a
    // row.
    int count = 0;
    MasteringChainPlugin::getEQPresets (count);
    for (int c = -1; c < count; ++c)
    {
        // Made through env and not through the fixture's own make, which gives the concrete type
        // directly and null if the type word yields something else.
        auto chain = env.make<MasteringChainPlugin>();
        ASSERT_NE (chain, nullptr);
        if (c >= 0)
        {
            // The same index picks the preset in all four sections, so each row pins a matching
            // set and not every combination. The count comes from the equaliser, so the other
            // three sections need at least as many presets.
            chain->applyEQPreset (c);
            chain->applyImagerPreset (c);
            chain->applyDynamicsPreset (c);
            chain->applyMaximizerPreset (c);
        }
        // This test runs at 44100 Hz while the others use 48000 Hz. The programme below has to be
        // made at the same rate, because its tones are computed from it and the rows were pinned
        // with that input.
        chain->initialise ({ 44100.0, blockSize, false });
        auto io = programme (44100.0);
        renderInBlocks (*chain, io, {});
        // The row name carries the preset's index and not its title, so reordering the presets
        // compares them with the wrong rows.
        expectPinned (c < 0 ? juce::String ("mastering defaults") : "mastering presets " + juce::String (c), io);
    }
}
} // namespace
} // namespace zarpo
