/*
 * Works out which file a path really means, refuses outputs that clash, and moves finished outputs
 * into place as a group. checkOutput and inputNamed follow links and take identities, which
 * refuseSameFiles then compares, so they must run before it. commitTogether comes last, once each
 * AtomicFile has been given all its bytes, and a failure there leaves as a RenderError.
 */
#include "tools/render/Files.h"

#include "tools/render/RenderError.h"

namespace lumeto::render
{

fs::path followLinks (const fs::path& path)
{
    fs::path current = fs::absolute (path);
    // The hop limit ends a loop of links; current is then still a link, which checkOutput reports.
    for (int hops = 0; hops < 40; ++hops)
    {
        std::error_code error;
        if (! fs::is_symlink (fs::symlink_status (current, error)))
            break;
        const auto target = fs::read_symlink (current, error);
        if (error)
            break;
        // A relative target counts from the link's own folder: /a/link pointing to b/c gives
        // /a/b/c.
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    std::error_code error;
    // Only the folder is resolved here, as the last name may not exist yet.
    const auto folder = fs::weakly_canonical (current.parent_path(), error);
    return (error ? current.parent_path() : folder) / current.filename();
}

bool FileIdentity::operator== (const FileIdentity& other) const
{
    // Paths decide only when neither file exists, since two hard links share an inode under
    // different paths.
    return exists == other.exists && (exists ? device == other.device && inode == other.inode : sameName (path, other.path));
}

OutputFile checkOutput (const juce::String& option, const juce::String& given)
{
    OutputFile output { option, given, followLinks (toPath (given)), {} };
    output.identity = identityOf (output.target);

    // Links are followed as far as they go: one still there ends a loop.
    std::error_code error;
    const auto refusal = fs::is_symlink (fs::symlink_status (output.target, error))
                       ? juce::String ("too many levels of symbolic links (a loop?)")
                       : whyNotWritable (output);
    if (refusal.isNotEmpty())
        fail ("cannot write " + option + " " + inQuotes (given) + ": " + refusal);
    return output;
}

NamedFile inputNamed (const juce::String& option, const juce::String& given)
{
    return { option, identityOf (followLinks (toPath (given))) };
}

void refuseSameFiles (const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs)
{
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        for (const auto& input : inputs)
            if (outputs[i].identity == input.identity)
                fail (outputs[i].option + " names the same file as " + input.option + "; choose another output", usageMistake);
        for (size_t j = 0; j < i; ++j)
            if (outputs[i].identity == outputs[j].identity)
                fail (outputs[i].option + " names the same file as " + outputs[j].option + "; choose another", usageMistake);
    }
}

namespace
{

// "'a'", "'a' and 'b'", "'a', 'b' and 'c'": the names of files[from] to files[to - 1].
juce::String namesOf (const std::vector<AtomicFile*>& files, size_t from, size_t to)
{
    juce::String names;
    for (size_t i = from; i < to; ++i)
        names << (i == from ? "" : i + 1 == to ? " and " : ", ") << inQuotes (files[i]->name());
    return names;
}

} // namespace

void commitTogether (const std::vector<AtomicFile*>& files)
{
    for (auto* file : files)
        file->finish();

    const SignalsHeld held;
    for (size_t i = 0; i < files.size(); ++i)
    {
        try
        {
            files[i]->commit();
        }
        catch (const RenderError& error)
        {
            // No target has been replaced yet, so the plain error tells everything.
            if (i == 0)
                throw;
            // With three files and the second move refused, this reads: 'a' was written, 'b' and
            // 'c' were not.
            fail (error.message + "; " + namesOf (files, 0, i) + (i == 1 ? " was" : " were") + " written, "
                      + namesOf (files, i, files.size()) + (files.size() - i == 1 ? " was not" : " were not"),
                  error.exitCode);
        }
    }
}

} // namespace lumeto::render
