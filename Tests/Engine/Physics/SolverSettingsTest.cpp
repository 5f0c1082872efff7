// The solver settings' comparison, which decides whether the bodies solved alone last step may be skipped: equal
// settings are the same whatever their padding holds, and a change to any field is seen.
#include "Engine/Physics/SolverSettings.h"

#include <BulletDynamics/ConstraintSolver/btContactSolverInfo.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <new>

namespace
{
// Default settings whose padding, the bytes between the second flag and the next field, holds Fill.
struct FSettingsOver
{
    explicit FSettingsOver(unsigned char Fill)
    {
        Info = new (Bytes) btContactSolverInfo();
        const size_t From = offsetof(btContactSolverInfoData, m_jointFeedbackInJointFrame) + 1;
        std::memset(Bytes + From, Fill, offsetof(btContactSolverInfoData, m_reportSolverAnalytics) - From);
    }
    alignas(btContactSolverInfo) unsigned char Bytes[sizeof(btContactSolverInfo)];
    btContactSolverInfo* Info;
};
}  // namespace

TEST(SolverSettings, EqualWhateverThePaddingHoldsAndDifferentWhenAFieldChanges)
{
    FSettingsOver Zeros(0x00), Ones(0xFF);
    ASSERT_NE(std::memcmp(Zeros.Bytes, Ones.Bytes, sizeof(Zeros.Bytes)), 0) << "the padding should differ";
    EXPECT_TRUE(PhysicsSeam::SameSolverSettings(*Zeros.Info, *Ones.Info));

    const struct
    {
        const char* What;
        std::function<void(btContactSolverInfo&)> Change;
    } Cases[] = {
        {"the first field", [](btContactSolverInfo& I) { I.m_tau += 0.1f; }},
        {"the iterations", [](btContactSolverInfo& I) { I.m_numIterations = 16; }},
        {"the field before the flags", [](btContactSolverInfo& I) { I.m_restitutionVelocityThreshold *= 2; }},
        {"the first flag", [](btContactSolverInfo& I) { I.m_jointFeedbackInWorldSpace = !I.m_jointFeedbackInWorldSpace; }},
        {"the second flag", [](btContactSolverInfo& I) { I.m_jointFeedbackInJointFrame = !I.m_jointFeedbackInJointFrame; }},
        {"the field after the padding", [](btContactSolverInfo& I) { I.m_reportSolverAnalytics = 1; }},
        {"the last field", [](btContactSolverInfo& I) { I.m_numNonContactInnerIterations = 3; }},
        {"a zero made negative", [](btContactSolverInfo& I) { I.m_globalCfm = -0.f; }},
    };
    for (const auto& C : Cases)
    {
        FSettingsOver Changed(0xFF);
        C.Change(*Changed.Info);
        EXPECT_FALSE(PhysicsSeam::SameSolverSettings(*Zeros.Info, *Changed.Info)) << C.What;
        EXPECT_FALSE(PhysicsSeam::SameSolverSettings(*Changed.Info, *Zeros.Info)) << C.What;
    }
}
