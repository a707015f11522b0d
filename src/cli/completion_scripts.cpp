// The completion scripts of the four shells. Each asks the program's hidden complete command
// for candidates ("name<TAB>description" lines, then ":<directive>") and hands them to the
// shell. @PROG@ is the program, @FN@ a shell-safe form of it, @REQUEST@ the hidden command.
#include <string>

#include "cli/completion.h"

namespace corvane::cli {
namespace {

// Turns one of four script templates into the completion script for a program: CompletionScript
// picks the template, copies it and fills in the markers. At completion time each script sends the
// hidden command the words before the cursor, then the current word, which is passed even when
// empty. The answer is split into candidates and a directive, and bit 4 of the directive is tested
// only when no candidate came back. In bash, with = as a break character, --format=js keeps
// --format= on the line, so the candidate --format=json is cut to json. A lone candidate is
// inserted without its description.
constexpr std::string_view kBash = R"SCRIPT(# bash completion for @PROG@
# Load it into the current shell with: source <(@PROG@ completion bash)

__@FN@_complete() {
    # Words up to the cursor; the last one is being completed unless a blank ends the line.
    local line=${COMP_LINE:0:COMP_POINT}
    local -a words=()
    read -r -a words <<< "$line"
    local current=""
    if [[ $line != *[[:space:]] ]] && ((${#words[@]} > 0)); then
        current=${words[${#words[@]}-1]}
        words=("${words[@]:0:${#words[@]}-1}")
    fi
    ((${#words[@]} > 0)) || return 0
    local program=${words[0]/#\~/$HOME}
    local output
    output=$("$program" @REQUEST@ "${words[@]:1}" "$current" 2>/dev/null) || return 0

    local directive=0 entry
    local -a names=() descriptions=()
    while IFS= read -r entry; do
        case $entry in
            :*) directive=${entry#:} ;;
            "") ;;
            *$'\t'*) names+=("${entry%%$'\t'*}"); descriptions+=("${entry#*$'\t'}") ;;
            *) names+=("$entry"); descriptions+=("") ;;
        esac
    done <<< "$output"

    # bash replaces only the end of the word after its last break character (the = of
    # --flag=value, say): the candidates lose what comes before it.
    local kept=${current%"${current##*[${COMP_WORDBREAKS:-=}]}"} i
    if [[ -n $kept ]]; then
        for i in "${!names[@]}"; do
            names[i]=${names[i]#"$kept"}
        done
    fi

    COMPREPLY=()
    if ((${#names[@]} == 0)); then
        # Nothing to offer: fall back to file names unless the program ruled them out.
        if (((directive & 4) == 0)); then
            compopt -o default 2>/dev/null
        fi
        return 0
    fi
    if ((${#names[@]} == 1)); then
        COMPREPLY=("${names[0]}")
        return 0
    fi
    # Several candidates: show each with its description. The common prefix that bash inserts
    # never reaches past the shortest name, because names are padded with blanks.
    local width=0 name
    for name in "${names[@]}"; do
        if ((${#name} > width)); then width=${#name}; fi
    done
    local columns=${COLUMNS:-80}
    for i in "${!names[@]}"; do
        if [[ -z ${descriptions[i]} ]]; then
            COMPREPLY+=("${names[i]}")
            continue
        fi
        printf -v entry '%-*s  (%s)' "$width" "${names[i]}" "${descriptions[i]}"
        if ((${#entry} >= columns && columns > width + 8)); then
            entry="${entry:0:columns-5}...)"
        fi
        COMPREPLY+=("$entry")
    done
}

complete -F __@FN@_complete @PROG@
)SCRIPT";

// The last lines serve both ways of loading. Autoloaded as _@FN@, the file's body is itself the
// function, so funcstack[1] has that name and completion runs at once; when sourced, the function
// is only registered with compdef. The (Q) flags strip one level of quoting, so the program gets
// words as it would when run. A name such as a:b becomes a\:b, or _describe would take b for the
// description. For --file=sr without candidates, compset sets --file= aside and _files completes
// sr.
constexpr std::string_view kZsh = R"SCRIPT(#compdef @PROG@
# zsh completion for @PROG@
# Load it into the current shell (completion enabled) with: source <(@PROG@ completion zsh)

_@FN@() {
  local -a before candidates
  local program=${(Q)words[1]} current=${(Q)words[CURRENT]}
  local output line name description directive=0
  program=${program/#\~/$HOME}
  before=("${(@Q)words[2,CURRENT-1]}")
  output=$("$program" @REQUEST@ "${before[@]}" "$current" 2>/dev/null) || return 1
  for line in "${(@f)output}"; do
    case $line in
      :*) directive=${line#:} ;;
      '') ;;
      *)
        name=${line%%$'\t'*}
        description=
        [[ $line == *$'\t'* ]] && description=${line#*$'\t'}
        # _describe splits name and description at the first colon that is not escaped.
        name=${name//:/\\:}
        if [[ -n $description ]]; then
          candidates+=("$name:$description")
        else
          candidates+=("$name")
        fi
        ;;
    esac
  done
  if (( ${#candidates} )); then
    _describe -t @FN@-candidates '@PROG@' candidates
    return
  fi
  (( directive & 4 )) && return 1
  # A --flag=value word: file names for the part after the "=".
  [[ $current == -*=* ]] && compset -P '*='
  _files
}

if [[ ${funcstack[1]} == _@FN@ ]]; then
  _@FN@ "$@"
else
  compdef _@FN@ @PROG@
fi
)SCRIPT";

// Candidate lines are printed with their tab intact, because fish itself reads name, tab,
// description. Quoting "$current" keeps an empty word as one argument. The -e line drops earlier
// completions of the program before the new one is registered, and -f turns off fish's own file
// names, so the function has to produce them itself. For --out=sr the flag part --out= has 6
// characters, so paths are completed from character 7, sr, and --out= is put back in front of each
// result. Without a flag part, the whole word is completed as a path.
constexpr std::string_view kFish = R"SCRIPT(# fish completion for @PROG@
# Load it into the current shell with: @PROG@ completion fish | source

function __@FN@_complete
    set -l words (commandline -opc)
    set -l current (commandline -ct)
    set -l program $words[1]
    set -e words[1]
    set -l output ($program @REQUEST@ $words "$current" 2>/dev/null)
    or return
    set -l directive 0
    set -l candidates
    for line in $output
        if string match -q -- ':*' $line
            set directive (string sub -s 2 -- $line)
        else if test -n "$line"
            set -a candidates $line
        end
    end
    if test (count $candidates) -gt 0
        printf '%s\n' $candidates
        return
    end
    # Nothing to offer: complete file names unless the program ruled them out.
    if test (math "bitand($directive, 4)") -eq 0
        # A --flag=value word: file names for the part after the "=", the flag kept in front.
        set -l flag (string match -r -- '^-[^=]*=' "$current")
        __fish_complete_path (string sub -s (math (string length -- "$flag") + 1) -- "$current") |
            string replace -r -- '^' "$flag"
    end
end

complete -c @PROG@ -e
complete -c @PROG@ -f -a '(__@FN@_complete)'
)SCRIPT";

// An element that ends exactly at the cursor counts as an earlier word only when the word to
// complete is empty; otherwise it is the current word and would be sent twice. String constants
// are passed by value, without their quotes, other elements as typed. Splitting into at most two
// parts leaves later tabs in the description. A missing description is replaced by the name,
// because CompletionResult does not accept an empty tooltip.
constexpr std::string_view kPowerShell = R"SCRIPT(# powershell completion for @PROG@
# Load it into the current shell with:
#   @PROG@ completion powershell | Out-String | Invoke-Expression

Register-ArgumentCompleter -Native -CommandName '@PROG@' -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    # The words before the one under the cursor, the program itself left out.
    $elements = $CommandAst.CommandElements
    $words = @()
    for ($i = 1; $i -lt $elements.Count; $i++) {
        $end = $elements[$i].Extent.EndOffset
        if ($end -lt $CursorPosition -or ($end -eq $CursorPosition -and $WordToComplete -eq '')) {
            if ($elements[$i] -is [System.Management.Automation.Language.StringConstantExpressionAst]) {
                $words += $elements[$i].Value
            } else {
                $words += $elements[$i].Extent.Text
            }
        }
    }
    $current = $WordToComplete
    # PowerShell before 7.3 drops empty arguments on their way to a program.
    if ($current -eq '' -and $PSVersionTable.PSVersion -lt [version]'7.3') { $current = '""' }

    $program = $elements[0].Extent.Text
    $output = & $program @REQUEST@ @words $current 2>$null

    $directive = 0
    $results = @()
    foreach ($line in $output) {
        if ($line -like ':*') { $directive = [int]$line.Substring(1); continue }
        if ($line -eq '') { continue }
        $name, $description = $line -split "`t", 2
        if (-not $description) { $description = $name }
        $results += [System.Management.Automation.CompletionResult]::new(
            $name, $name, 'ParameterValue', $description)
    }
    if ($results.Count -gt 0) { return $results }
    # Returning the word unchanged keeps PowerShell from offering file names.
    if ($directive -band 4) { return $WordToComplete }
}
)SCRIPT";

// The search resumes after the inserted text, so a replacement that contains the marker is not
// replaced again and the loop ends. The marker must not be empty, since an empty one is found at
// every position.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The program's name as part of a shell function name: letters, digits and underscores.
std::string functionName(std::string_view program) {
  // Works byte by byte: my-tool becomes my_tool, and a two-byte UTF-8 letter becomes two
  // underscores. The templates put an underscore before it in function names, so a leading digit
  // does no harm.
  std::string name;
  for (char c : program) {
    bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    name += word ? c : '_';
  }
  return name;
}

}  // namespace

std::string CompletionScript(Shell shell, std::string_view program, Descriptions descriptions) {
  // Stays empty for a value outside the enum, and the result is then an empty script.
  std::string_view base;
  switch (shell) {
    case Shell::kBash:
      base = kBash;
      break;
    case Shell::kZsh:
      base = kZsh;
      break;
    case Shell::kFish:
      base = kFish;
      break;
    case Shell::kPowerShell:
      base = kPowerShell;
      break;
  }
  // The templates are views of constant text, so the markers are replaced in a copy.
  std::string script(base);
  replaceAll(script, "@PROG@", program);
  replaceAll(script, "@FN@", functionName(program));
  // This is the one place where the choice of descriptions enters the script. The parsing code is
  // the same for both, since each template also accepts lines without a tab.
  replaceAll(script, "@REQUEST@",
             descriptions == Descriptions::kShow ? kCompleteCommand : kCompleteNoDescCommand);
  return script;
}

}  // namespace corvane::cli
