<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>CommandBudget</name>
    <message>
        <source>The command was cancelled; nothing was changed.</source>
        <translation>O comando foi cancelado; nada foi alterado.</translation>
    </message>
    <message>
        <source>The server did not answer within 1 second.</source>
        <translation>O servidor não respondeu em 1 segundo.</translation>
    </message>
    <message>
        <source>The server did not answer within %1 seconds.</source>
        <translation>O servidor não respondeu em %1 segundos.</translation>
    </message>
</context>
<context>
    <name>ConnectionHint</name>
    <message>
        <source>cadastro/cadastro.ini in %1 (none there)</source>
        <translation>cadastro/cadastro.ini em %1 (nenhum lá)</translation>
    </message>
    <message>
        <source>

Each connection setting comes from its CADASTRO_* environment variable, else from your settings file %1%2, else from the system-wide settings file %3. To keep the register in a local SQLite file with no server, write backend=sqlite in your settings file. The settings template %4 describes every setting.</source>
        <translation>

Cada configuração da conexão vem da sua variável de ambiente CADASTRO_*; senão, do seu arquivo de configuração %1%2; senão, do arquivo de configuração do sistema %3. Para manter o cadastro num arquivo SQLite local, sem servidor, escreva backend=sqlite no seu arquivo de configuração. O modelo de configuração %4 descreve cada configuração.</translation>
    </message>
    <message>
        <source> (not created yet)</source>
        <translation> (ainda não criado)</translation>
    </message>
    <message>
        <source>

There is no settings file: neither yours nor a system-wide one (cadastro/cadastro.ini in %2).

To keep the register in a file on this computer, with no server, create the file

%1

(and its folder, if it is missing) holding this one line:

backend=sqlite

To use a PostgreSQL server instead, write its lines there, for example:

backend=postgres
server=db.example.com.br

The settings template %3 describes every setting, SQL Server through ODBC included; you may copy it there and fill it in. Then start the program again.</source>
        <translation>

Não há arquivo de configuração: nem o seu nem um do sistema (cadastro/cadastro.ini em %2).

Para manter o cadastro num arquivo neste computador, sem servidor, crie o arquivo

%1

(e a pasta dele, se não existir) com esta única linha:

backend=sqlite

Para usar um servidor PostgreSQL, escreva nele as linhas do servidor, por exemplo:

backend=postgres
server=db.example.com.br

O modelo de configuração %3 descreve cada configuração, inclusive o SQL Server via ODBC; você pode copiá-lo para lá e preenchê-lo. Depois, abra o programa de novo.</translation>
    </message>
</context>
<context>
    <name>ConnectionSettings</name>
    <message>
        <source>environment</source>
        <translation>ambiente</translation>
    </message>
    <message>
        <source>Setting %1 (%2) has the value &apos;%3&apos;; expected %4.</source>
        <translation>A configuração %1 (%2) tem o valor &apos;%3&apos;; esperava-se %4.</translation>
    </message>
    <message>
        <source>odbc, sqlite or postgres</source>
        <translation>odbc, sqlite ou postgres</translation>
    </message>
    <message>
        <source>a port number from 1 to 65535, or one for each server separated by commas</source>
        <translation>um número de porta de 1 a 65535, ou um para cada servidor, separados por vírgulas</translation>
    </message>
    <message>
        <source>a port number from 1 to 65535</source>
        <translation>um número de porta de 1 a 65535</translation>
    </message>
    <message>
        <source>server names separated by commas, none of them empty</source>
        <translation>nomes de servidores separados por vírgulas, nenhum deles vazio</translation>
    </message>
    <message>
        <source>Setting %1 (%2) lists %3 ports, but the server setting names %4; give one port for each server, in the same order, or one port for all.</source>
        <translation>A configuração %1 (%2) lista %3 portas, mas a configuração server indica %4; informe uma porta para cada servidor, na mesma ordem, ou uma porta para todos.</translation>
    </message>
    <message>
        <source>1 server</source>
        <translation>1 servidor</translation>
    </message>
    <message>
        <source>%1 servers</source>
        <translation>%1 servidores</translation>
    </message>
    <message>
        <source>one of libpq&apos;s sslmode values: disable, allow, prefer, require, verify-ca or verify-full</source>
        <translation>um dos valores de sslmode da libpq: disable, allow, prefer, require, verify-ca ou verify-full</translation>
    </message>
    <message>
        <source>a file name without &apos;;&apos;</source>
        <translation>um nome de arquivo sem &apos;;&apos;</translation>
    </message>
    <message>
        <source>a whole number of seconds from 0 (wait forever) to %1</source>
        <translation>um número inteiro de segundos de 0 (esperar sem limite) a %1</translation>
    </message>
    <message>
        <source>any, or libpq&apos;s require_auth: login methods separated by commas, such as !password or scram-sha-256</source>
        <translation>any, ou o require_auth da libpq: métodos de login separados por vírgulas, como !password ou scram-sha-256</translation>
    </message>
    <message>
        <source>a whole number of megabytes from 1 to %1</source>
        <translation>um número inteiro de megabytes de 1 a %1</translation>
    </message>
    <message>
        <source>the name of a file (not :memory: or a file: URI, which would not keep the register in that file)</source>
        <translation>o nome de um arquivo (não :memory: nem uma URI file:, que não guardariam o cadastro nesse arquivo)</translation>
    </message>
</context>
<context>
    <name>ConnectionString</name>
    <message>
        <source>ODBC driver name (setting odbc_driver)</source>
        <translation>nome do driver ODBC (configuração odbc_driver)</translation>
    </message>
    <message>
        <source>server name (setting server)</source>
        <translation>nome do servidor (configuração server)</translation>
    </message>
    <message>
        <source>user name (setting user)</source>
        <translation>nome de usuário (configuração user)</translation>
    </message>
    <message>
        <source>password (setting password)</source>
        <translation>senha (configuração password)</translation>
    </message>
    <message>
        <source>value of %1</source>
        <translation>valor de %1</translation>
    </message>
    <message>
        <source>The ODBC driver &apos;%1&apos; cannot be given this %2 in its connection string: %3. Nothing was sent to it; choose one without %4.</source>
        <translation>O driver ODBC &apos;%1&apos; não pode receber este %2 na sua string de conexão: %3. Nada foi enviado a ele; escolha um sem %4.</translation>
    </message>
    <message>
        <source>it ends a value in braces at a &apos;}&apos; followed by &apos;;&apos; and never reads &apos;}}&apos; as one &apos;}&apos;</source>
        <translation>ele termina um valor entre chaves num &apos;}&apos; seguido de &apos;;&apos; e nunca lê &apos;}}&apos; como um só &apos;}&apos;</translation>
    </message>
    <message>
        <source>it would read a &apos;;&apos;, a &apos;{&apos; at the start or a blank at either end as something else than part of the value</source>
        <translation>ele leria um &apos;;&apos;, um &apos;{&apos; no início ou um espaço em uma das pontas como outra coisa que não parte do valor</translation>
    </message>
    <message>
        <source>them</source>
        <translation>eles</translation>
    </message>
</context>
<context>
    <name>DriverError</name>
    <message>
        <source>The database driver reported an unknown failure</source>
        <translation>O driver do banco de dados relatou uma falha desconhecida</translation>
    </message>
</context>
<context>
    <name>HostLookup</name>
    <message>
        <source>Cannot wait for the server&apos;s name to be looked up.</source>
        <translation>Não é possível aguardar a consulta do nome do servidor.</translation>
    </message>
    <message>
        <source>Cannot start the look-up of the server&apos;s name.</source>
        <translation>Não é possível iniciar a consulta do nome do servidor.</translation>
    </message>
</context>
<context>
    <name>OdbcEngine</name>
    <message>
        <source>unixODBC&apos;s trace is on (Trace in the [ODBC] section of odbcinst.ini), and it would write the part of the password after its first &apos;;&apos; to the trace file. Nothing was sent; turn the trace off, or choose a password without &apos;;&apos;.</source>
        <translation>O rastreamento do unixODBC está ligado (Trace na seção [ODBC] do odbcinst.ini) e gravaria no arquivo de rastreamento a parte da senha depois do seu primeiro &apos;;&apos;. Nada foi enviado; desligue o rastreamento ou escolha uma senha sem &apos;;&apos;.</translation>
    </message>
    <message>
        <source>The ODBC driver manager could not set up its environment.</source>
        <translation>O gerenciador de drivers ODBC não conseguiu preparar o seu ambiente.</translation>
    </message>
    <message>
        <source>The connection to the database is closed.</source>
        <translation>A conexão com o banco de dados está fechada.</translation>
    </message>
    <message>
        <source>The statement returns no rows to show</source>
        <translation>O comando não retorna linhas para mostrar</translation>
    </message>
</context>
<context>
    <name>PostgresEngine</name>
    <message>
        <source>Out of memory while connecting to the server.</source>
        <translation>Memória esgotada ao conectar ao servidor.</translation>
    </message>
    <message>
        <source>The PostgreSQL client library %1 could not be loaded: %2</source>
        <translation>A biblioteca cliente do PostgreSQL %1 não pôde ser carregada: %2</translation>
    </message>
    <message>
        <source>The database server did not take the statement row by row</source>
        <translation>O servidor de banco de dados não aceitou o comando linha a linha</translation>
    </message>
    <message>
        <source>The main server is not answering, so the register is read-only for now: nothing was changed. It becomes writable again by itself once the main server answers.</source>
        <translation>O servidor principal não responde, por isso o cadastro está somente para leitura por enquanto: nada foi alterado. Ele volta a aceitar gravações sozinho assim que o servidor principal responder.</translation>
    </message>
    <message>
        <source>The statement returns no rows to show</source>
        <translation>O comando não retorna linhas para mostrar</translation>
    </message>
    <message>
        <source>The server rolled the write back; nothing was stored.</source>
        <translation>O servidor desfez a gravação; nada foi salvo.</translation>
    </message>
    <message>
        <source>The connection to the server is closed.</source>
        <translation>A conexão com o servidor está fechada.</translation>
    </message>
    <message>
        <source>The database server reported an unknown failure</source>
        <translation>O servidor de banco de dados relatou uma falha desconhecida</translation>
    </message>
</context>
<context>
    <name>PostgresLogin</name>
    <message>
        <source>Setting require_auth needs libpq 16 or newer; this desk has libpq %1. Remove the setting, or set it to any.</source>
        <translation>A configuração require_auth precisa da libpq 16 ou mais nova; este balcão tem a libpq %1. Retire a configuração ou defina-a como any.</translation>
    </message>
</context>
<context>
    <name>PostgresStatement</name>
    <message>
        <source>The statement takes %1 parameters, %2 given</source>
        <translation>O comando recebe %1 parâmetros; foram dados %2</translation>
    </message>
</context>
<context>
    <name>QueryRowLoader</name>
    <message>
        <source>The statement returns no rows to show</source>
        <translation>O comando não retorna linhas para mostrar</translation>
    </message>
</context>
<context>
    <name>RowLoader</name>
    <message>
        <source>Column &apos;%1&apos; holds the value %2, which does not fit a 32-bit integer</source>
        <translation>A coluna &apos;%1&apos; contém o valor %2, que não cabe num inteiro de 32 bits</translation>
    </message>
    <message>
        <source>Column &apos;%1&apos; holds the value %2, which is not a 32-bit integer</source>
        <translation>A coluna &apos;%1&apos; contém o valor %2, que não é um inteiro de 32 bits</translation>
    </message>
    <message>
        <source>Column &apos;%1&apos; holds &apos;%2&apos;, which is not an integer</source>
        <translation>A coluna &apos;%1&apos; contém &apos;%2&apos;, que não é um número inteiro</translation>
    </message>
    <message>
        <source>The result takes more than %1 MB of memory, the bound that the setting result_memory_mb sets; it was not read, and nothing was changed. Narrow the search, or raise the setting</source>
        <translation>O resultado ocupa mais de %1 MB de memória, o limite dado pela configuração result_memory_mb; ele não foi lido e nada foi alterado. Restrinja a pesquisa ou aumente a configuração</translation>
    </message>
</context>
<context>
    <name>RowSnapshot</name>
    <message>
        <source>A result may hold at most %1 columns</source>
        <translation>Um resultado pode ter no máximo %1 colunas</translation>
    </message>
    <message>
        <source>The result&apos;s texts exceed 4 GB</source>
        <translation>Os textos do resultado passam de 4 GB</translation>
    </message>
</context>
<context>
    <name>SaveConflictDialog</name>
    <message>
        <source>(empty)</source>
        <translation>(vazio)</translation>
    </message>
    <message>
        <source>Field</source>
        <translation>Campo</translation>
    </message>
    <message>
        <source>As read</source>
        <translation>Como lido</translation>
    </message>
    <message>
        <source>Yours</source>
        <translation>Seus</translation>
    </message>
    <message>
        <source>Other desk's</source>
        <translation>Da outra mesa</translation>
    </message>
    <message>
        <source>Keep editing</source>
        <translation>Continuar editando</translation>
    </message>
    <message>
        <source>Record deleted at another desk</source>
        <translation>Registro excluído em outra mesa</translation>
    </message>
    <message>
        <source>Another desk deleted this record while you were editing it.</source>
        <translation>Outra mesa excluiu este registro enquanto você o editava.</translation>
    </message>
    <message>
        <source>Your values are still in the form. Save them as a new record under the same id, or discard them.</source>
        <translation>Os seus valores continuam no formulário. Grave-os como um registro novo com o mesmo id, ou descarte-os.</translation>
    </message>
    <message>
        <source>Save as new</source>
        <translation>Gravar como novo</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>Descartar</translation>
    </message>
    <message>
        <source>Record changed at another desk</source>
        <translation>Registro alterado em outra mesa</translation>
    </message>
    <message>
        <source>Another desk changed this record while you were editing it. These fields differ:</source>
        <translation>Outra mesa alterou este registro enquanto você o editava. Estes campos diferem:</translation>
    </message>
    <message>
        <source>Store mine</source>
        <translation>Gravar os meus</translation>
    </message>
    <message>
        <source>Use the other desk's</source>
        <translation>Usar os da outra mesa</translation>
    </message>
</context>
<context>
    <name>SettingsFile</name>
    <message>
        <source> and </source>
        <translation> e </translation>
    </message>
    <message>
        <source>%1 is a section header, %2; a settings file has no sections: write its key=value lines without one.</source>
        <translation>%1 é um cabeçalho de seção, %2; o arquivo de configuração não tem seções: escreva as linhas chave=valor sem cabeçalho.</translation>
    </message>
    <message>
        <source>%1 is not a key=value line.</source>
        <translation>%1 não é uma linha chave=valor.</translation>
    </message>
    <message>
        <source>%1 has the unknown key &apos;%2&apos;; the keys are %3.</source>
        <translation>%1 tem a chave desconhecida &apos;%2&apos;; as chaves são %3.</translation>
    </message>
    <message>
        <source>Line %1 of the settings file %2</source>
        <translation>A linha %1 do arquivo de configuração %2</translation>
    </message>
    <message>
        <source>The %1 cannot be read.</source>
        <translation>Não é possível ler o %1.</translation>
    </message>
    <message>
        <source>The %1 is larger than 1 MB, where a settings file holds a few lines of key = value; it was not read.</source>
        <translation>O %1 tem mais de 1 MB, e um arquivo de configuração tem poucas linhas de chave = valor; ele não foi lido.</translation>
    </message>
    <message>
        <source>settings file </source>
        <translation>arquivo de configuração </translation>
    </message>
    <message>
        <source>%1 holds bytes that are not UTF-8; save the file as UTF-8.</source>
        <translation>%1 contém bytes que não são UTF-8; salve o arquivo como UTF-8.</translation>
    </message>
    <message>
        <source>%1 holds a control character; a settings file holds lines of text only.</source>
        <translation>%1 contém um caractere de controle; um arquivo de configuração contém só linhas de texto.</translation>
    </message>
    <message>
        <source>%1 gives the key &apos;%2&apos; again (line %3 gave it first); give each key once.</source>
        <translation>%1 repete a chave &apos;%2&apos; (a linha %3 já a deu); informe cada chave uma só vez.</translation>
    </message>
    <message>
        <source>%1 gives the value of &apos;%2&apos; in double quotes. A value is taken as it is written, to the end of the line, quotes and backslashes included: write it without the quotes (a value that does begin and end with a quote goes in the environment variable CADASTRO_%3).</source>
        <translation>%1 dá o valor de &apos;%2&apos; entre aspas duplas. Um valor é lido como está escrito, até o fim da linha, com aspas e barras invertidas: escreva-o sem as aspas (um valor que começa e termina mesmo com aspas vai na variável de ambiente CADASTRO_%3).</translation>
    </message>
    <message>
        <source>a named pipe (FIFO)</source>
        <translation>um pipe nomeado (FIFO)</translation>
    </message>
    <message>
        <source>a device</source>
        <translation>um dispositivo</translation>
    </message>
    <message>
        <source>a socket</source>
        <translation>um socket</translation>
    </message>
    <message>
        <source>The %1 is %2, not a file; put a text file of key = value lines in its place.</source>
        <translation>O %1 é %2, não um arquivo; ponha no lugar um arquivo de texto com linhas chave = valor.</translation>
    </message>
    <message>
        <source>The %1 holds a password, and users other than its owner can read it. Make it readable by its owner only (chmod 600 %2), or take the password out of it.</source>
        <translation>O %1 contém uma senha, e outros usuários além do dono podem lê-lo. Deixe-o legível só pelo dono (chmod 600 %2) ou retire a senha dele.</translation>
    </message>
</context>
<context>
    <name>SqlScript</name>
    <message>
        <source>The SQL script %1 is missing from the program.</source>
        <translation>O script SQL %1 não está no programa.</translation>
    </message>
</context>
<context>
    <name>SqliteEngine</name>
    <message>
        <source>The connection string names no database.</source>
        <translation>A string de conexão não indica nenhum banco de dados.</translation>
    </message>
    <message>
        <source>The database name &apos;%1&apos; cannot be used as a file name.</source>
        <translation>O nome de banco de dados &apos;%1&apos; não pode ser usado como nome de arquivo.</translation>
    </message>
    <message>
        <source>Cannot create the folder %1 for the database file.</source>
        <translation>Não é possível criar a pasta %1 para o arquivo do banco de dados.</translation>
    </message>
    <message>
        <source>The folder %1 of the SQLite file (setting sqlite_file) does not exist. Create it, or mount the share that holds it; no register was made.</source>
        <translation>A pasta %1 do arquivo SQLite (configuração sqlite_file) não existe. Crie-a ou monte o compartilhamento que a contém; nenhum cadastro foi criado.</translation>
    </message>
    <message>
        <source>The connection to the database file is closed.</source>
        <translation>A conexão com o arquivo do banco de dados está fechada.</translation>
    </message>
</context>
<context>
    <name>SqliteRowLoader</name>
    <message>
        <source>The SQL text holds no statement</source>
        <translation>O texto SQL não contém nenhum comando</translation>
    </message>
    <message>
        <source>The statement takes %1 parameters, %2 given</source>
        <translation>O comando recebe %1 parâmetros; foram dados %2</translation>
    </message>
    <message>
        <source>The statement returns no rows to show</source>
        <translation>O comando não retorna linhas para mostrar</translation>
    </message>
</context>
<context>
    <name>SqliteStatement</name>
    <message>
        <source>The SQL text holds more than one statement; send them one at a time</source>
        <translation>O texto SQL contém mais de um comando; envie-os um de cada vez</translation>
    </message>
    <message>
        <source>The register file %1 is in use by another program, which holds it locked; nothing was changed. Try again in a moment</source>
        <translation>O arquivo do cadastro %1 está em uso por outro programa, que o mantém bloqueado; nada foi alterado. Tente de novo em instantes</translation>
    </message>
</context>
<context>
    <name>TADOConnection</name>
    <message>
        <source>The connection is still busy with another command.</source>
        <translation>A conexão ainda está ocupada com outro comando.</translation>
    </message>
</context>
<context>
    <name>TADOQuery</name>
    <message>
        <source>The SQL text names no table to write to</source>
        <translation>O texto SQL não indica a tabela onde gravar</translation>
    </message>
    <message>
        <source>The save was not stored; the values are still in the form and Gravar saves them.</source>
        <translation>A gravação não foi salva; os valores continuam no formulário e Gravar os salva.</translation>
    </message>
</context>
<context>
    <name>TApplication</name>
    <message>
        <source>Unknown failure</source>
        <translation>Falha desconhecida</translation>
    </message>
    <message>
        <source>

[...] The message is longer (%1 characters); the whole of it is on standard error.</source>
        <translation>

[...] A mensagem é mais longa (%1 caracteres); ela inteira está na saída de erro padrão.</translation>
    </message>
</context>
<context>
    <name>TCommandLine</name>
    <message>
        <source>none in </source>
        <translation>nenhum em </translation>
    </message>
    <message>
        <source>Usage: cadastro [options]
Cadastro de Companhia Aérea: the register of airline companies, kept in
SQLite, PostgreSQL or, through ODBC, Microsoft SQL Server.

Options:
  -h, --help     Show this help and exit.
  -v, --version  Show the version and exit.
The options of every Qt program are accepted too, such as -platform NAME,
-style NAME and -reverse.

Settings:
  The connection settings are read at start-up from the environment
  variables %1 and %4,
  else from your settings file $XDG_CONFIG_HOME/cadastro/cadastro.ini
  (here: %2),
  else from the system-wide settings file cadastro/cadastro.ini in the
  first folder of $XDG_CONFIG_DIRS that has one (here: %3),
  else from their defaults. To try the program without a database server:
    CADASTRO_BACKEND=sqlite cadastro

&apos;man cadastro&apos; describes every setting, its default, and examples.
</source>
        <translation>Uso: cadastro [opções]
Cadastro de Companhia Aérea: o cadastro de companhias aéreas, mantido em
SQLite, PostgreSQL ou, via ODBC, Microsoft SQL Server.

Opções:
  -h, --help     Mostra esta ajuda e sai.
  -v, --version  Mostra a versão e sai.
As opções de todo programa Qt também são aceitas, como -platform NOME,
-style NOME e -reverse.

Configuração:
  As configurações da conexão são lidas na abertura das variáveis de ambiente
  %1 e %4;
  senão, do seu arquivo de configuração $XDG_CONFIG_HOME/cadastro/cadastro.ini
  (aqui: %2);
  senão, do arquivo de configuração do sistema cadastro/cadastro.ini na
  primeira pasta de $XDG_CONFIG_DIRS que tiver um (aqui: %3);
  senão, dos valores padrão. Para experimentar o programa sem servidor de banco de dados:
    CADASTRO_BACKEND=sqlite cadastro

&apos;man cadastro&apos; descreve cada configuração, seu valor padrão e exemplos.
</translation>
    </message>
    <message>
        <source>Unexpected argument &apos;%1&apos;: the program takes none.</source>
        <translation>Argumento inesperado &apos;%1&apos;: o programa não recebe argumentos.</translation>
    </message>
    <message>
        <source>cadastro: %1
Try &apos;cadastro --help&apos; for more information.
</source>
        <translation>cadastro: %1
Use &apos;cadastro --help&apos; para mais informações.
</translation>
    </message>
</context>
<context>
    <name>TDBEdit</name>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Desfazer</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>&amp;Refazer</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>Recor&amp;tar</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Copiar</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>C&amp;olar</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Excluir</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Selecionar tudo</translation>
    </message>
</context>
<context>
    <name>TDBGrid</name>
    <message>
        <source>The file %1 could not be written: %2</source>
        <translation>Não foi possível gravar o arquivo %1: %2</translation>
    </message>
    <message>
        <source>Export the result</source>
        <translation>Exportar o resultado</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>Arquivos CSV (*.csv)</translation>
    </message>
    <message>
        <source>Search result</source>
        <translation>Resultado da consulta</translation>
    </message>
    <message>
        <source>Print the result</source>
        <translation>Imprimir o resultado</translation>
    </message>
</context>
<context>
    <name>TDBNavigator</name>
    <message>
        <source>First record</source>
        <translation>Primeiro registro</translation>
    </message>
    <message>
        <source>Prior record</source>
        <translation>Registro anterior</translation>
    </message>
    <message>
        <source>Next record</source>
        <translation>Próximo registro</translation>
    </message>
    <message>
        <source>Last record</source>
        <translation>Último registro</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <extracomment>A navigator button&apos;s tooltip: what it does, then the key that does it too.</extracomment>
        <translation>%1 (%2)</translation>
    </message>
</context>
<context>
    <name>TField</name>
    <message>
        <source>The text for field &apos;%1&apos; is %2 characters long; it takes at most %3</source>
        <translation>O texto do campo &apos;%1&apos; tem %2 caracteres; o campo aceita no máximo %3</translation>
    </message>
    <message>
        <source>The character &apos;%1&apos; (U+%2) cannot be stored in field &apos;%3&apos;: it is not a Windows-1252 character</source>
        <translation>O caractere &apos;%1&apos; (U+%2) não pode ser gravado no campo &apos;%3&apos;: não é um caractere Windows-1252</translation>
    </message>
</context>
<context>
    <name>TFrm_cadastro</name>
    <message>
        <source>Integer overflow: no id follows %1</source>
        <translation>Estouro de inteiro: nenhum id vem depois de %1</translation>
    </message>
</context>
<context>
    <name>TablePrinter</name>
    <message>
        <source>The printer could not be started.</source>
        <translation>Não foi possível iniciar a impressora.</translation>
    </message>
    <message>
        <source>The printer could not start a new page.</source>
        <translation>A impressora não conseguiu começar uma nova página.</translation>
    </message>
    <message>
        <source>Page %1 of %2</source>
        <translation>Página %1 de %2</translation>
    </message>
    <message>
        <source>The printer could not finish the pages.</source>
        <translation>A impressora não conseguiu concluir as páginas.</translation>
    </message>
</context>
<context>
    <name>TReadOnlyNotice</name>
    <message>
        <source>Read-only: the main server has not answered since %1.</source>
        <translation>Somente leitura: o servidor principal não responde desde %1.</translation>
    </message>
    <message>
        <source>Read-only: the main server has not answered since %1 (data from %2 s ago).</source>
        <translation>Somente leitura: o servidor principal não responde desde %1 (dados de %2 s atrás).</translation>
    </message>
</context>
<context>
    <name>TRecordChangeNotice</name>
    <message>
        <source>Notice about the shown record</source>
        <translation>Aviso sobre o registro exibido</translation>
    </message>
    <message>
        <source>This record was changed at another desk.</source>
        <translation>Este registro foi alterado em outra mesa.</translation>
    </message>
    <message>
        <source>This record was deleted at another desk.</source>
        <translation>Este registro foi excluído em outra mesa.</translation>
    </message>
</context>
<context>
    <name>TextSearch</name>
    <message>
        <source>The SQLite connection has no handle to register its collation on.</source>
        <translation>A conexão SQLite não tem um handle no qual registrar sua ordenação.</translation>
    </message>
    <message>
        <source>Cannot register the text search on the SQLite connection: %1</source>
        <translation>Não é possível registrar a pesquisa de texto na conexão SQLite: %1</translation>
    </message>
</context>
<context>
    <name>WakeUpSignal</name>
    <message>
        <source>Cannot make the connection&apos;s wake-up signal: %1</source>
        <translation>Não é possível criar o sinal de despertar da conexão: %1</translation>
    </message>
</context>
<context>
    <name>WriteOutcome</name>
    <message>
        <source>The server did not confirm the deletion; Atualizar shows whether the row is still stored.</source>
        <translation>O servidor não confirmou a exclusão; Atualizar mostra se o registro ainda está gravado.</translation>
    </message>
    <message>
        <source>The server did not confirm the save; Atualizar shows whether it was stored.</source>
        <translation>O servidor não confirmou a gravação; Atualizar mostra se o registro foi gravado.</translation>
    </message>
    <message>
        <source>Row cannot be located for deleting: more than one row matches its values; nothing was deleted.</source>
        <translation>Não foi possível localizar o registro para excluir: mais de um registro tem os mesmos valores; nada foi excluído.</translation>
    </message>
    <message>
        <source>Row cannot be located for updating: more than one row matches its values; nothing was changed.</source>
        <translation>Não foi possível localizar o registro para alterar: mais de um registro tem os mesmos valores; nada foi alterado.</translation>
    </message>
</context>
</TS>
