#pragma once

#include "composition/GeneratorRules.h"

#include <span>

namespace zarpo::generatormelody
{
/*  The pure shaping rules of Generator melodies: contour bias over the degree weights, phrase
    tension, and the pitch pulls. No state, no random draws, no allocation. [any] */

/** Scales weights[0..n) towards the contour: lastDegree is where the melody stands, position
    0 to 1 how far the contour phrase has run. Nothing for fewer than two degrees. */
void applyContourBias (std::span<float> weights, const ContourRule& rule, int lastDegree, float position) noexcept;

/** 0 to 1 for the phrase position, by the rule's tension arc; 0.5 when the phrase has no length. */
float tensionAt (const PhraseRule& rule, double phraseBeat) noexcept;

/** The pitch of pitch's class nearest to meanPitch (ties: the lower), searched over octaves 0 to
    9, and 10 for classes up to G. */
int registerTarget (int pitch, int meanPitch) noexcept;

/** pitch * (1 - amount) + target * amount in single precision, rounded half away from zero and
    limited to 0..127. */
int blendPitch (int pitch, int target, float amount) noexcept;
} // namespace zarpo::generatormelody
